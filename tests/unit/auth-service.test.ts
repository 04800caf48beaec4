import { afterEach, describe, expect, it, vi } from "vitest";
import { generateAppleAuthUrl } from "../../src/services/appleAuth";
import {
  authService,
  loginWithApple,
  loginWithEmail,
  loginWithGoogle,
  signUpWithEmail,
} from "../../src/services/auth";
import { generateGoogleAuthUrl, generateRandomState } from "../../src/services/googleAuth";

const AUTH = "http://localhost:8081/api/v1";
const answer = { data: { user: { id: "u1" }, accessToken: "t", refreshToken: "r", iat: 1, exp: 2 } };

function fakeFetch(response: () => Response) {
  const fetchMock = vi.fn(async (..._args: unknown[]) => response());
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

const json = (body: unknown, status = 200, statusText = "") =>
  new Response(JSON.stringify(body), { status, statusText, headers: { "content-type": "application/json" } });

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("sign-in service requests", () => {
  it.each([
    [
      "Google code",
      () => loginWithGoogle({ token: "c1", tokenType: "AuthorizationCode" }),
      "/auth/oauth-login",
      '{"token":"c1","provider":"google","tokenType":"AuthorizationCode","platform":"desktop"}',
    ],
    [
      "Apple code",
      () => loginWithApple({ token: "c2", tokenType: "AuthorizationCode" }),
      "/auth/oauth-login",
      '{"token":"c2","provider":"apple","tokenType":"AuthorizationCode"}',
    ],
    ["Google default token type", () => loginWithGoogle({ token: "g" }), "/auth/oauth-login",
      '{"token":"g","provider":"google","tokenType":"Bearer","platform":"desktop"}'],
    ["Apple default token type", () => loginWithApple({ token: "a", email: "a@b.co" }), "/auth/oauth-login",
      '{"token":"a","email":"a@b.co","provider":"apple","tokenType":"IdToken"}'],
    ["OAuth record unchanged", () => authService.handleOAuthLogin({ token: "x", platform: "p" }), "/auth/oauth-login",
      '{"token":"x","platform":"p"}'],
    ["e-mail sign-in", () => loginWithEmail({ email: "a@b.co", password: " p w " }), "/auth/login",
      '{"email":"a@b.co","password":" p w "}'],
    [
      "sign-up",
      () => signUpWithEmail({ email: "a@b.co", password: "secret", firstName: "Ada", lastName: "Lo" }),
      "/auth/sign-up",
      '{"email":"a@b.co","password":"secret","firstName":"Ada","lastName":"Lo","platform":"desktop"}',
    ],
  ])("%s: POST %s with its exact body, no Authorization", async (_name, call, path, body) => {
    const fetchMock = fakeFetch(() => json(answer));
    await expect(call()).resolves.toEqual(answer);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(AUTH + path);
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
    expect(init.body).toBe(body);
  });

  it.each([
    ["error wins over message", 400, "Bad Request", '{"error":"Bad password","message":"m","code":"E"}', "Bad password"],
    ["message when no error", 409, "Conflict", '{"message":"Email taken","code":"DUP"}', "Email taken"],
    ["empty error falls to message", 400, "Bad Request", '{"error":"","message":"Use message"}', "Use message"],
    ["neither: the status line", 401, "Unauthorized", '{"code":"X"}', "HTTP 401: Unauthorized"],
    ["empty body object, empty status text", 500, "", "{}", "HTTP 500: "],
    ["body not JSON", 502, "Bad Gateway", "<html>oops</html>", "HTTP 502: Bad Gateway"],
    ["body JSON null", 503, "Service Unavailable", "null", "HTTP 503: Service Unavailable"],
  ])("an error answer (%s) rejects with its text", async (_name, status, statusText, body, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fakeFetch(() => new Response(body, { status, statusText }));
    await expect(loginWithEmail({ email: "a@b.co", password: "pw" })).rejects.toThrow(new Error(text));
  });

  it("passes a transport failure and a success body that is not JSON on unchanged, never logging the password", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const refused = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(refused)));
    await expect(loginWithEmail({ email: "a@b.co", password: "hunter2" })).rejects.toBe(refused);
    fakeFetch(() => new Response("not json", { status: 200 }));
    await expect(loginWithEmail({ email: "a@b.co", password: "hunter2" })).rejects.toThrow(SyntaxError);
    expect(JSON.stringify(logged.mock.calls.map((c) => c.map(String)))).not.toContain("hunter2");
  });
});

describe("browser sign-in addresses", () => {
  it("builds the Google address with its parameters in order and a fresh state", () => {
    const first = generateGoogleAuthUrl();
    const second = generateGoogleAuthUrl();
    const [base, query] = first.url.split("?");
    expect(base).toBe("https://accounts.google.com/o/oauth2/v2/auth");
    expect([...new URLSearchParams(query).keys()]).toEqual([
      "client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt", "state",
    ]);
    expect(query).toContain("response_type=code&scope=openid+profile+email&access_type=offline&prompt=consent&state=");
    expect(new URLSearchParams(query).get("state")).toBe(first.state);
    expect(second.state).not.toBe(first.state);
    expect(second.url.replace(second.state, "")).toBe(first.url.replace(first.state, ""));
  });

  it("makes states of two base-36 runs of at most 13 digits each", () => {
    for (let i = 0; i < 50; i++) expect(generateRandomState()).toMatch(/^[0-9a-z]{2,26}$/);
  });

  it("builds the Apple address on the sign-in service", () => {
    expect(generateAppleAuthUrl()).toBe(`${AUTH}/auth/oauth/apple`);
  });
});
