// One function per command group adds its commands to the parser.
#pragma once

#include "context.h"

namespace CLI {
class App;
}

namespace vexa::cli {

void AddInfoCommand(CLI::App &app, Context &context);
void AddPinCommands(CLI::App &app, Context &context);
void AddKeyCommands(CLI::App &app, Context &context);
void AddRsaCommands(CLI::App &app, Context &context);
void AddObjectCommands(CLI::App &app, Context &context);
void AddTokenCommands(CLI::App &app, Context &context);
void AddDemoCommand(CLI::App &app, Context &context);
void AddCodesCommand(CLI::App &app, Context &context);

// Format and demo erase the token: they go on with --yes, or when the user
// says yes at the terminal.
void RequireConfirmation(bool yes, const std::string &what);

}  // namespace vexa::cli
