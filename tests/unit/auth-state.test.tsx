import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../src/components/ui/toast-provider";
import { AuthProvider, useAuth, type AuthContextType } from "../../src/contexts/AuthContext";
import { getAccessToken, setAccessToken } from "../../src/lib/accessToken";
import { SIGN_IN_LIFETIME_MS } from "../../src/lib/callbackLink";
import { setTransport } from "../../src/lib/native";
import { FakeTransport } from "../support/fake-transport";
import signedInUser from "../support/signed-in-user.json";

const LINK = "velmora://velmora.desktop/auth/result";
const SECRETS = ["secret-code", "secret-token", "hunter2"];

let auth: AuthContextType;
let transport: FakeTransport;
let stored: string | null;
let logged: string[];
let fetchMock: ReturnType<typeof vi.fn>;

function Probe() {
  auth = useAuth();
  return null;
}

function mount() {
  render(
    <ToastProvider>
      <AuthProvider>
        <Probe />
      </AuthProvider>
    </ToastProvider>,
  );
}

const answerWith = (data: unknown, status = 200) =>
  new Response(JSON.stringify(data), { status, headers: { "content-type": "application/json" } });
const signedIn = (token = "secret-token") => ({ data: { user: signedInUser, accessToken: token, refreshToken: "r" } });
const sentBodies = () => fetchMock.mock.calls.map(([, init]) => JSON.parse(String((init as RequestInit).body)));

beforeEach(async () => {
  localStorage.clear();
  setAccessToken(null);
  stored = null;
  logged = [];
  for (const level of ["log", "warn", "error"] as const)
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(args.map(String).join(" ")));
  fetchMock = vi.fn(async () => answerWith(signedIn()));
  vi.stubGlobal("fetch", fetchMock);
  transport = new FakeTransport({
    "plugin:token-store|read": () => stored,
    "plugin:token-store|write": ({ token }) => ((stored = String(token)), true),
    "plugin:token-store|clear": () => ((stored = null), null),
    "plugin:opener|open_url": () => null,
    "plugin:dialog|message": () => null,
  });
  setTransport(transport);
});

afterEach(() => {
  cleanup();
  // Nothing secret reached a console line or a dialog.
  const dialogs = transport.callsOf("plugin:dialog|message").map((a) => String(a.message));
  for (const secret of SECRETS) for (const line of [...logged, ...dialogs]) expect(line).not.toContain(secret);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function signedInThroughGoogle() {
  await act(() => auth.handleLoginWithGoogle());
  const opened = String(transport.callsOf("plugin:opener|open_url").at(-1)?.url);
  return new URL(opened).searchParams.get("state") as string;
}

describe("sign-in state", () => {
  it("restores the user with the token from the secret store, never from local storage", async () => {
    localStorage.setItem("userInfo", JSON.stringify(signedInUser));
    stored = "secret-token";
    mount();
    expect(auth.isLoading).toBe(true);
    await waitFor(() => expect(auth).toMatchObject({ user: signedInUser, isAuthenticated: true, isLoading: false }));
    expect(getAccessToken()).toBe("secret-token");
    expect(localStorage.getItem("accessToken")).toBeNull();
  });

  it("moves a token left in local storage by an older run into the secret store", async () => {
    localStorage.setItem("userInfo", JSON.stringify(signedInUser));
    localStorage.setItem("accessToken", "secret-token");
    mount();
    await waitFor(() => expect(auth.isAuthenticated).toBe(true));
    expect(getAccessToken()).toBe("secret-token");
    expect(localStorage.getItem("accessToken")).toBeNull();
    await waitFor(() => expect(stored).toBe("secret-token"));
  });

  it("starts signed out when the store holds no token for the stored user", async () => {
    localStorage.setItem("userInfo", JSON.stringify(signedInUser));
    mount();
    await waitFor(() => expect(auth.isLoading).toBe(false));
    expect(auth.isAuthenticated).toBe(false);
    expect(getAccessToken()).toBeNull();
  });

  it("signs in with e-mail, keeps the token in the store, and signs out clearing it", async () => {
    mount();
    await waitFor(() => expect(auth.isLoading).toBe(false));
    let user: unknown;
    await act(async () => {
      user = await auth.handleLoginWithEmail({ email: "ada@example.com", password: "hunter2" });
    });
    expect(user).toEqual(signedInUser);
    expect(auth.isAuthenticated).toBe(true);
    expect(getAccessToken()).toBe("secret-token");
    expect(JSON.parse(localStorage.getItem("userInfo") as string)).toEqual(signedInUser);
    expect(localStorage.getItem("accessToken")).toBeNull();
    await waitFor(() => expect(stored).toBe("secret-token"));
    screen.getByText("Login successful");

    act(() => auth.logout());
    expect(auth.isAuthenticated).toBe(false);
    expect(getAccessToken()).toBeNull();
    expect(localStorage.getItem("userInfo")).toBeNull();
    await waitFor(() => expect(stored).toBeNull());
  });

  it.each([
    ["no user", { data: { accessToken: "secret-token" } }],
    ["no token", { data: { user: signedInUser } }],
    ["an empty token", { data: { user: signedInUser, accessToken: "" } }],
    ["no data", {}],
  ])("treats a sign-in answer with %s as a failure", async (_name, body) => {
    fetchMock.mockImplementation(async () => answerWith(body));
    mount();
    await waitFor(() => expect(auth.isLoading).toBe(false));
    let user: unknown = "unset";
    await act(async () => {
      user = await auth.handleLoginWithEmail({ email: "ada@example.com", password: "hunter2" });
    });
    expect(user).toBeUndefined();
    expect(auth.isAuthenticated).toBe(false);
    screen.getByText("Login failed");
    expect(transport.callsOf("plugin:token-store|write")).toEqual([]);
  });

  it("exchanges a Google callback link once, only with the pending state, whichever road it takes", async () => {
    mount();
    await waitFor(() => expect(transport.listenerCount("deep-link-received")).toBe(1));
    act(() => transport.emit("deep-link-received", [`${LINK}?code=secret-code`]));
    const state = await signedInThroughGoogle();
    act(() => transport.emit("deep-link-received", [`${LINK}?code=secret-code&state=other`]));
    expect(fetchMock).not.toHaveBeenCalled();

    const link = `${LINK}?code=secret-code&state=${state}`;
    act(() => transport.emit("deep-link-received", [link]));
    act(() => transport.emit("deep-link://new-url", [link]));
    await waitFor(() => expect(auth.isAuthenticated).toBe(true));
    expect(sentBodies()).toEqual([
      { token: "secret-code", provider: "google", tokenType: "AuthorizationCode", platform: "desktop" },
    ]);
    await waitFor(() => expect(stored).toBe("secret-token"));
  });

  it("exchanges an Apple link while the Apple sign-in is pending", async () => {
    mount();
    await waitFor(() => expect(transport.listenerCount("deep-link://new-url")).toBe(1));
    await act(() => auth.handleLoginWithApple());
    expect(transport.callsOf("plugin:opener|open_url")).toEqual([{ url: "http://localhost:8081/api/v1/auth/oauth/apple" }]);
    act(() => transport.emit("deep-link://new-url", ["https://x.test/", `${LINK}?code=secret-code&provider=apple`]));
    await waitFor(() => expect(auth.isAuthenticated).toBe(true));
    expect(sentBodies()).toEqual([{ token: "secret-code", provider: "apple", tokenType: "AuthorizationCode" }]);
  });

  it("reports a link without code and a failed exchange in the dialog", async () => {
    fetchMock.mockImplementation(async () => answerWith({ error: "Code expired" }, 400));
    mount();
    await waitFor(() => expect(transport.listenerCount("deep-link-received")).toBe(1));
    let state = await signedInThroughGoogle();
    act(() => transport.emit("deep-link-received", [`${LINK}?code=&state=${state}`]));
    state = await signedInThroughGoogle();
    act(() => transport.emit("deep-link-received", [`${LINK}?code=secret-code&state=${state}`]));
    await waitFor(() =>
      expect(transport.callsOf("plugin:dialog|message").map((a) => a.message)).toEqual([
        "No authorization code found in deep link URL",
        "Authentication failed: Code expired",
      ]),
    );
    await waitFor(() => expect(auth.isLoading).toBe(false));
    expect(auth.isAuthenticated).toBe(false);
  });

  it("shows the received-code dialog for a code event and then exchanges it as Google's", async () => {
    mount();
    await waitFor(() => expect(transport.listenerCount("auth-code-received")).toBe(1));
    act(() => transport.emit("auth-code-received", ""));
    await waitFor(() =>
      expect(transport.callsOf("plugin:dialog|message").map((a) => a.message)).toEqual([
        "Auth code received from deep link event",
        "Authentication failed: Authorization code is required",
      ]),
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe("pending browser sign-ins", () => {
  type Provider = "google" | "apple";
  // Starts a browser sign-in and answers the callback link that its provider would send.
  async function startSignIn(provider: Provider) {
    if (provider === "google") return `${LINK}?code=secret-code&state=${await signedInThroughGoogle()}`;
    await act(() => auth.handleLoginWithApple());
    return `${LINK}?code=secret-code&provider=apple`;
  }
  const exchanges = () => sentBodies().filter((body) => body.tokenType === "AuthorizationCode").length;
  const other = { google: "apple", apple: "google" } as const;

  // What happens between the start of a sign-in and its link; how many codes are exchanged in all.
  const cases: [string, number, (link: string, provider: Provider) => Promise<void>][] = [
    ["after ten minutes", 0, async () => void vi.spyOn(Date, "now").mockReturnValue(Date.now() + SIGN_IN_LIFETIME_MS)],
    [
      "the second time",
      1,
      async (link) => {
        act(() => transport.emit("deep-link-received", [link]));
        await waitFor(() => expect(auth.isAuthenticated).toBe(true));
        act(() => auth.logout());
      },
    ],
    ["after another sign-in started", 0, async (_link, provider) => void (await startSignIn(other[provider]))],
    [
      "after an e-mail sign-in",
      0,
      async () => {
        await act(() => auth.handleLoginWithEmail({ email: "ada@example.com", password: "hunter2" }));
        act(() => auth.logout());
      },
    ],
  ];

  const table = cases.flatMap(([name, exchanged, meanwhile]) =>
    (["google", "apple"] as const).map((provider) => [provider, name, exchanged, meanwhile] as const),
  );
  it.each(table)(
    "ignores a %s link %s",
    async (provider, _name, exchanged, meanwhile) => {
      mount();
      await waitFor(() => expect(transport.listenerCount("deep-link-received")).toBe(1));
      const link = await startSignIn(provider);
      await meanwhile(link, provider);
      logged.length = 0;
      act(() => transport.emit("deep-link-received", [link]));
      expect(logged.filter((line) => line.startsWith("Sign-in link ignored"))).toHaveLength(1);
      await waitFor(() => expect(auth.isLoading).toBe(false));
      expect(auth.isAuthenticated).toBe(false);
      expect(exchanges()).toBe(exchanged);
    },
  );
});
