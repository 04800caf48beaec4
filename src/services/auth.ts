// Client of the sign-in service: code and e-mail sign-in, and sign-up. Requests go straight to
// the service with fetch; none carries an Authorization header.
import { AUTH_API_URL } from "@/config/api";

export type AuthProviderType = "google" | "apple";
export type TokenType = "IdToken" | "Bearer" | "AuthorizationCode";

export interface AuthLoginData {
  token: string;
  email?: string;
  provider?: AuthProviderType;
  tokenType?: TokenType;
  platform?: string;
}

export interface AuthLoginWithEmailData {
  email: string;
  password: string;
}

export interface AuthSignUpWithEmailData {
  email: string;
  password: string;
  firstName?: string;
  lastName?: string;
}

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

export interface AuthLoginResponse {
  data: {
    user: AuthUser;
    accessToken: string;
    refreshToken: string;
    iat: number;
    exp: number;
  };
}

export interface AuthError {
  code: string;
  message: string;
  details?: Record<string, unknown>;
}

const nonEmpty = (value: unknown): value is string | number =>
  value !== undefined && value !== null && value !== "";

// Reads a failed answer as an AuthError; an unreadable body gives the status line.
export async function parseErrorResponse(response: Response): Promise<AuthError> {
  const statusLine = `HTTP ${response.status}: ${response.statusText}`;
  let body: Record<string, unknown> | null;
  try {
    body = (await response.json()) as Record<string, unknown> | null;
  } catch {
    return { code: "PARSE_ERROR", message: statusLine };
  }
  if (body === null || typeof body !== "object") return { code: "PARSE_ERROR", message: statusLine };
  console.error("Sign-in service error answer:", body);
  const message = [body.error, body.message].find(nonEmpty);
  return {
    code: nonEmpty(body.code) ? String(body.code) : "UNKNOWN_ERROR",
    message: message !== undefined ? String(message) : statusLine,
    details: body.details as Record<string, unknown> | undefined,
  };
}

export class AuthService {
  private async post<T>(operation: string, path: string, body: unknown): Promise<T> {
    try {
      const response = await fetch(`${AUTH_API_URL}${path}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!response.ok) throw new Error((await parseErrorResponse(response)).message);
      return (await response.json()) as T;
    } catch (error) {
      console.error(`${operation} failed:`, error);
      throw error;
    }
  }

  handleOAuthLogin(data: AuthLoginData): Promise<AuthLoginResponse> {
    return this.post("OAuth sign-in", "/auth/oauth-login", data);
  }

  loginWithGoogle(token: string, email?: string, tokenType: TokenType = "Bearer"): Promise<AuthLoginResponse> {
    return this.handleOAuthLogin({ token, email, provider: "google", tokenType, platform: "desktop" });
  }

  loginWithApple(token: string, email?: string, tokenType: TokenType = "IdToken"): Promise<AuthLoginResponse> {
    return this.handleOAuthLogin({ token, email, provider: "apple", tokenType });
  }

  loginWithEmail(data: AuthLoginWithEmailData): Promise<AuthLoginResponse> {
    return this.post("E-mail sign-in", "/auth/login", data);
  }

  signUpWithEmail(data: AuthSignUpWithEmailData): Promise<AuthLoginResponse> {
    return this.post("Sign-up", "/auth/sign-up", { ...data, platform: "desktop" });
  }
}

export const authService = new AuthService();

interface CodeSignIn {
  token: string;
  email?: string;
  tokenType?: TokenType;
}

export const loginWithGoogle = ({ token, email, tokenType }: CodeSignIn) =>
  authService.loginWithGoogle(token, email, tokenType);
export const loginWithApple = ({ token, email, tokenType }: CodeSignIn) =>
  authService.loginWithApple(token, email, tokenType);
export const loginWithEmail = (data: AuthLoginWithEmailData) => authService.loginWithEmail(data);
export const signUpWithEmail = (data: AuthSignUpWithEmailData) => authService.signUpWithEmail(data);
