// Records of the sign-in service.

export interface AuthUserInfo {
  id: string;
  email: string;
  firstName: string;
  lastName: string;
  fullName: string;
  avatar: string;
  defaultAvatar: string | null;
}

// The signed-in user as the sign-in answers carry it.
export interface AuthUser extends AuthUserInfo {
  googleAccountId?: string;
  appleAccountId?: string | null;
  provider?: string;
}
