import { invoke } from "./shell";
import type { UserInfo } from "./types";

export function authSignIn(): Promise<UserInfo> {
  return invoke("auth_sign_in");
}

export function authReopenSignIn(): Promise<null> {
  return invoke("auth_reopen_sign_in");
}

export function authSignOut(): Promise<null> {
  return invoke("auth_sign_out");
}

/** The signed-in account, or null when nobody is signed in. */
export function authStatus(): Promise<UserInfo | null> {
  return invoke("auth_status");
}
