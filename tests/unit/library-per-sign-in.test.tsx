import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { HashRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoutes, queryClient } from "../../src/App";
import { ToastProvider } from "../../src/components/ui/toast-provider";
import { AuthProvider, useAuth, type AuthContextType } from "../../src/contexts/AuthContext";
import { setAccessToken } from "../../src/lib/accessToken";
import { setTransport } from "../../src/lib/native";
import { FakeTransport } from "../support/fake-transport";
import signedInUser from "../support/signed-in-user.json";

// One program, two users: what the dashboard fetched for A is never shown to B, however A's
// sign-in ends and whenever A's answers arrive.

const A = {
  user: { ...signedInUser, id: "user-a" },
  token: "token-a",
  names: ["Ada 1", "Ada 2", "Ada 3", "Ada 4", "Ada 5"],
};
const B = {
  user: { ...signedInUser, id: "user-b", fullName: "Bea Baker" },
  token: "token-b",
  names: ["Bea 1", "Bea 2"],
};

const json = (body: unknown) => new Response(JSON.stringify(body), { status: 200 });
// A list answer that counts its readers, so that a test knows when the page has taken it.
const listOf = (names: string[], onRead = () => {}) =>
  ({
    ok: true,
    status: 200,
    json: async () => {
      onRead();
      return {
        data: {
          list: names.map((name, i) => ({ id: `${name}-${i}`, name, createdAt: "2025-03-05T10:00:00Z", file: [] })),
          metadata: { total: names.length },
        },
      };
    },
  }) as Response;

let auth: AuthContextType;
let transport: FakeTransport;
// The list requests so far, each with the token it carried.
let lists: { path: string; token: string }[];
// While set, A's list answers wait for it.
let holdA: Promise<void> | null;
let readOfA: number;

function Probe() {
  auth = useAuth();
  return null;
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("userInfo", JSON.stringify(A.user));
  queryClient.clear();
  lists = [];
  holdA = null;
  readOfA = 0;
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  let stored: string | null = A.token;
  transport = new FakeTransport({
    "plugin:token-store|read": () => stored,
    "plugin:token-store|write": ({ token }) => ((stored = String(token)), true),
    "plugin:token-store|clear": () => ((stored = null), null),
    "plugin:dialog|message": () => null,
  });
  setTransport(transport);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = new URL(url).pathname;
      if (path.includes("/auth/")) return json({ data: { user: B.user, accessToken: B.token, refreshToken: "r" } });
      const token = String(new Headers(init?.headers).get("Authorization")).replace("Bearer ", "");
      lists.push({ path, token });
      if (token === A.token) {
        await holdA;
        return listOf(A.names, () => (readOfA += 1));
      }
      return listOf(token === B.token ? B.names : []);
    }),
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setAccessToken(null);
});

// Text of every node the page adds from now on.
function addedText(): () => string {
  const added: string[] = [];
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) added.push(node.textContent ?? "");
      if (record.type === "characterData") added.push(record.target.textContent ?? "");
    }
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  return () => {
    observer.disconnect();
    return added.join("\n");
  };
}

async function dashboardOfA() {
  window.history.replaceState(null, "", "/#/dashboard");
  render(
    <QueryClientProvider client={queryClient}>
      <ToastProvider>
        <AuthProvider>
          <Probe />
          <HashRouter>
            <AppRoutes />
          </HashRouter>
        </AuthProvider>
      </ToastProvider>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(lists.some((r) => r.token === A.token)).toBe(true), { timeout: 15_000 });
}

// A whole page renders; a loaded machine may take a while.
const shown = (text: string) => screen.findAllByText(text, {}, { timeout: 15_000 });

async function signOutOfA() {
  act(() => auth.logout());
  await screen.findByText("LOGIN TO VELMORA AI");
}

const signInAsB = () =>
  act(async () => void (await auth.handleLoginWithEmail({ email: "bea@example.com", password: "pw" })));

describe("the library of one sign-in on the next", { timeout: 60_000 }, () => {
  it.each([
    ["A signs out, then B signs in", signOutOfA, signInAsB],
    [
      "B's code arrives while A's dashboard shows",
      async () => {},
      () => act(() => transport.emit("auth-code-received", "code-b")),
    ],
  ])("%s: B's lists are asked for with B's token and A's never show", async (_, end, signIn) => {
    await dashboardOfA();
    await shown("Ada 5");
    await end();
    const asked = lists.length;
    const seen = addedText();
    await signIn();
    await shown("Bea 2");
    await screen.findByText("Bea Baker");
    expect(seen()).not.toMatch(/Ada \d/);
    expect(screen.queryAllByText(/Ada \d/)).toEqual([]);
    const sinceChange = lists.slice(asked);
    expect(sinceChange.map((r) => r.token)).toEqual(sinceChange.map(() => B.token));
    expect(sinceChange.some((r) => r.path.endsWith("/recordings/all"))).toBe(true);
  });

  it("keeps nothing of A's answers that arrive after B signed in", async () => {
    let release = () => {};
    holdA = new Promise((resolve) => (release = resolve));
    await dashboardOfA();
    await signOutOfA();
    const seen = addedText();
    await signInAsB();
    await shown("Bea 2");
    const sentByA = lists.filter((r) => r.token === A.token).length;
    release();
    await waitFor(() => expect(readOfA).toBe(sentByA));
    await act(async () => {});
    screen.getAllByText("Bea 2");
    expect(seen()).not.toMatch(/Ada \d/);
  });
});
