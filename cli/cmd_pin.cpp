// vexa pin verify | change | unblock
#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "token.h"
#include "token_lock.h"
#include "vexa_tk.h"

namespace vexa::cli {
namespace {

// The PIN of `role` from its source, refused when no token takes its length.
Secret CheckedPin(PinOptions &pins, PinRole role) {
  // ReadPin takes the PIN from whichever source the options give for this role; CheckPinLength
  // refuses a bad length before the token sees the PIN.
  Secret pin = ReadPin(pins, role);
  CheckPinLength(pin, role);
  return pin;
}

}  // namespace

void AddPinCommands(CLI::App &app, Context &context) {
  CLI::App *pin = app.add_subcommand("pin", "verify, change or unblock the user PIN");
  pin->require_subcommand(1);
  // A reference, so the options that AddPinOptions registers and the lambdas that read them share
  // the same PinOptions inside context.
  PinOptions &pins = context.pins;

  CLI::App *verify =
      AddCommand(*pin, context, "pin", "verify", "check the user PIN", [&pins](Report &r) {
        // Verify only logs in and takes no TokenLock, unlike change and unblock below.
        Token token(r);
        LogIn(r, pins);
        r.Result().Bool("verified", true);
        r.Say("the token accepted the PIN");
      });
  AddPinOptions(*verify, pins, {PinRole::kUser});

  CLI::App *change = AddCommand(
      *pin, context, "pin", "change", "change the user PIN, given the current one",
      [&pins](Report &r) {
        const TokenLock lock(r);
        Token token(r);
        // Both PINs are read and length-checked before VEXA_ChangePin, so a bad new PIN is refused
        // without the current one being sent.
        const Secret current = CheckedPin(pins, PinRole::kUser);
        const Secret next = CheckedPin(pins, PinRole::kNewUser);
        Check(r, "VEXA_ChangePin",
              VEXA_ChangePin(nullptr, 0, current.data(), current.size(), next.data(), next.size()));
        r.Result().Bool("changed", true);
        r.Say("the user PIN is changed");
      });
  AddPinOptions(*change, pins, {PinRole::kUser, PinRole::kNewUser});

  CLI::App *unblock = AddCommand(
      *pin, context, "pin", "unblock",
      "set a new user PIN with the security officer's PIN; this also unlocks a locked PIN",
      [&pins](Report &r) {
        const TokenLock lock(r);
        Token token(r);
        // The officer's PIN stands in for the current user PIN, so the user PIN is not asked for.
        const Secret officer = CheckedPin(pins, PinRole::kOfficer);
        const Secret next = CheckedPin(pins, PinRole::kNewUser);
        Check(r, "VEXA_UnblockPin",
              VEXA_UnblockPin(nullptr, officer.data(), officer.size(), next.data(), next.size()));
        r.Result().Bool("unblocked", true);
        r.Say("the user PIN is set anew and unlocked");
      });
  AddPinOptions(*unblock, pins, {PinRole::kOfficer, PinRole::kNewUser});
}

}  // namespace vexa::cli
