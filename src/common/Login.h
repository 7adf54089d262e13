#pragma once

#include <string>
#include <string_view>

#include "common/Side.h"

namespace dovecart {

// The session record: one for the run, read and written on the user-interface thread only.
// Sign-in state and the chosen accounts first, then the shipping run, then the API credentials.
struct TLOGIN {
  std::string LoginUser;          // account name of the sign-in under way (trimmed picker text)
  std::string LoginPassword;      // its stored password, still enciphered
  std::string User_SRC;           // chosen buyer account name
  std::string User_OBJ;           // chosen seller account name
  std::string Nick_SRC;           // buyer nick: User_SRC up to its first ":"
  std::string Nick_OBJ;           // seller nick, the same rule on User_OBJ
  Side LoginSide = Side::Bought;  // side of the current sign-in or download
  int ReLoginFlag = 0;            // 1 while a download waits for an automatic re-sign-in

  int SendIndex = -1;  // row of the order in hand in a shipping run; -1 when none is checked
  int SendTotal = 0;   // checked rows when the run was confirmed
  int SendDone = 0;    // orders finished so far in an API-way run

  std::string Session_OBJ;       // API session key of the seller account
  std::string RefreshToken_OBJ;  // API refresh token of the seller account
  std::string AppKey_OBJ;        // application key of the seller account
};

// The nick of an account name: the part before its first ":", the whole name without ":". The
// lists filter by it, the sign-in fills Nick_SRC/Nick_OBJ with it, the accounts use it.
std::string AccountNick(std::string_view userName);

}  // namespace dovecart
