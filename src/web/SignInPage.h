#pragma once

// What a page loaded in the sign-in browser is, from its address and its text: the decision the
// sign-in takes at every document-complete. Pure: the window code in web/SignIn acts on it.

#include <QString>

#include "common/Endpoints.h"

namespace dovecart {

enum class SignInPage {
  Offline,      // the browser's "cannot reach" page: the network is down
  PictureCode,  // the marketplace asks for a picture code: the user goes on by hand
  LoginForm,    // the sign-in form: fill it in (or, after a submit, the password was refused)
  OldBrowser,   // the marketplace refuses the browser as too old
  SignedIn,     // the personal page or the portal's quick sign-in: signed in
  Other,        // any other page (a redirect on the way): wait for the next one
};

// The page texts come first (they can appear under any address); the addresses are compared by
// their start, letter case ignored.
SignInPage ClassifySignInPage(const Endpoints& endpoints, const QString& url, const QString& text);

}  // namespace dovecart
