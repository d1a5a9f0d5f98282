// The shared core of the stand-in modules: one token in slot 0, its
// sessions, the login that all sessions share, its objects, and the
// single-part operations. Each method is one PKCS#11 call after the entry
// point has journaled it, applied scripts and checked that the module is
// initialised; the entry points hold the module lock around it.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "binding/pkcs11.h"
#include "core/face.h"
#include "core/journal.h"
#include "core/scripts.h"
#include "core/token.h"

namespace vexa::modules {

enum class LoginState { kNobody, kUser, kOfficer };
enum class OperationKind { kSign, kEncrypt, kDecrypt };

struct ActiveOperation {
  bool active = false;
  CK_MECHANISM_TYPE mechanism = 0;
  CK_OBJECT_HANDLE key = 0;
};

struct ActiveSearch {
  bool active = false;
  std::vector<CK_OBJECT_HANDLE> handles;
  std::size_t next = 0;
};

struct Session {
  CK_SLOT_ID slot = 0;
  CK_FLAGS flags = 0;
  ActiveOperation operations[3];
  ActiveSearch search;

  bool ReadWrite() const { return (flags & CKF_RW_SESSION) != 0; }
  ActiveOperation &Operation(OperationKind kind) { return operations[static_cast<int>(kind)]; }
};

class Module {
 public:
  // Sessions open at once at most.
  static constexpr std::size_t kMaxSessions = 64;
  // Slots that can report a token.
  static constexpr unsigned kMaxSlots = 16;

  explicit Module(Face &face) : face_(face) {
    face_.Reset(token_);
    journal_.SwitchOn(face_.JournalOnByDefault());
  }

  bool Initialized() const { return initialized_; }
  Face &TheFace() { return face_; }
  Token &TheToken() { return token_; }

  // General purpose, slots and token (module_general.cpp).
  CK_RV Initialize(CK_VOID_PTR args);
  CK_RV Finalize(CK_VOID_PTR reserved);
  CK_RV GetInfo(CK_INFO_PTR info);
  CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count);
  CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info);
  CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
  CK_RV GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count);
  CK_RV GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);

  // Sessions (module_sessions.cpp).
  CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session);
  CK_RV CloseSession(CK_SESSION_HANDLE session);
  CK_RV CloseAllSessions(CK_SLOT_ID slot);
  CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);

  // Login and PINs (module_login.cpp).
  CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length);
  CK_RV Logout(CK_SESSION_HANDLE session);
  CK_RV InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length, CK_UTF8CHAR_PTR label);
  CK_RV InitPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length);
  CK_RV SetPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
               CK_UTF8CHAR_PTR newPin, CK_ULONG newLength);

  // Objects (module_objects.cpp).
  CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                     CK_OBJECT_HANDLE_PTR object);
  CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
  CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                          CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
  CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
  CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                    CK_ULONG_PTR found);
  CK_RV FindObjectsFinal(CK_SESSION_HANDLE session);

  // Keys, single-part operations and random bytes (module_crypto.cpp).
  CK_RV OperationInit(OperationKind kind, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                      CK_OBJECT_HANDLE key);
  CK_RV Operation(OperationKind kind, CK_SESSION_HANDLE session, CK_BYTE_PTR input,
                  CK_ULONG inputLength, CK_BYTE_PTR output, CK_ULONG_PTR outputLength);
  CK_RV GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                    CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
  CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                        CK_ATTRIBUTE_PTR publicAttributes, CK_ULONG publicCount,
                        CK_ATTRIBUTE_PTR privateAttributes, CK_ULONG privateCount,
                        CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey);
  CK_RV SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length);
  CK_RV GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR output, CK_ULONG length);

  // Test controls (module_control.cpp).
  void Reset();
  void SetSlotsWithToken(unsigned count);
  unsigned OpenSessionCount() const { return static_cast<unsigned>(sessions_.size()); }
  int LoggedIn() const { return static_cast<int>(login_); }
  std::size_t CountObjects(const CK_ATTRIBUTE *attributes, CK_ULONG count);
  CK_RV AddObject(const CK_ATTRIBUTE *attributes, CK_ULONG count, CK_OBJECT_HANDLE *handle);
  void SetPins(const char *userPin, const char *officerPin);

  Journal &TheJournal() { return journal_; }
  Scripts &TheScripts() { return scripts_; }

 private:
  // CKR_SLOT_ID_INVALID, CKR_TOKEN_NOT_PRESENT or CKR_TOKEN_NOT_RECOGNIZED
  // (slots past the first report a token that cannot be used), else CKR_OK.
  CK_RV CheckTokenSlot(CK_SLOT_ID slot) const;
  CK_ULONG SlotCount() const { return slotsWithToken_ == 0 ? 1 : slotsWithToken_; }
  Session *FindSession(CK_SESSION_HANDLE handle);
  void DropSession(CK_SESSION_HANDLE handle);

  // Private objects are seen by a logged-in user only, except the session
  // keys that a public session made for itself.
  bool Visible(const Object &object) const;
  Object *VisibleObject(CK_OBJECT_HANDLE handle);

  bool PinLengthValid(CK_ULONG length) const;
  // Checks the owner's PIN; a wrong one counts towards the lock.
  CK_RV VerifyPin(PinOwner owner, const CK_UTF8CHAR *pin, CK_ULONG length);

  // Checks a new object's template against the shared rules and completes it
  // with the defaults (module_objects.cpp); the face has checked it before.
  CK_RV ShapeNewObject(Attributes &attributes, NewObject origin);
  // May `session` hold an object with these attributes?
  CK_RV CheckObjectAccess(const Session &session, const Attributes &attributes,
                          bool allowPublicSessionKey) const;
  CK_OBJECT_HANDLE StoreObject(CK_SESSION_HANDLE session, Attributes attributes, bool openToPublic);

  Face &face_;
  Token token_;
  bool initialized_ = false;
  LoginState login_ = LoginState::kNobody;
  std::map<CK_SESSION_HANDLE, Session> sessions_;
  CK_SESSION_HANDLE nextSession_ = 1;
  unsigned slotsWithToken_ = 1;
  Journal journal_;
  Scripts scripts_;
};

// Copies `result` to a caller's output by the rules of single-part calls:
// a null output asks for the length, a room too small gives
// CKR_BUFFER_TOO_SMALL; both report the needed length and leave the
// operation running (`finished` false).
CK_RV DeliverOutput(const Bytes &result, CK_BYTE_PTR output, CK_ULONG_PTR outputLength,
                    bool &finished);

// Number of significant bytes of a big-endian number.
CK_ULONG SignificantLength(const Bytes &number);

}  // namespace vexa::modules
