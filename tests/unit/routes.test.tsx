import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../src/App";
import type { AuthUser } from "../../src/services/auth";
import signedInUser from "../support/signed-in-user.json";
import { AuthGuard } from "../../src/components/auth/AuthGuard";
import { ToastProvider } from "../../src/components/ui/toast-provider";
import { AuthContext, AuthProvider, useAuth, type AuthContextType } from "../../src/contexts/AuthContext";

const user = signedInUser as AuthUser;

// A placeholder page that fails to render while `failing` is set.
const placeholder = vi.hoisted(() => ({ failing: false }));
vi.mock("../../src/pages/PlaceholderPage", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../src/pages/PlaceholderPage")>();
  return {
    PlaceholderPage: (props: { title: string }) => {
      if (placeholder.failing) throw new Error("the page failed");
      return real.PlaceholderPage(props);
    },
  };
});

// The value useAuth gives outside any provider.
function outsideProvider(): AuthContextType {
  let value: AuthContextType | undefined;
  function Probe() {
    value = useAuth();
    return null;
  }
  render(<Probe />);
  cleanup();
  return value as AuthContextType;
}

function openAt(hash: string) {
  window.history.replaceState(null, "", `/${hash}`);
  render(<App />);
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  placeholder.failing = false;
  vi.restoreAllMocks();
});

describe("routes", () => {
  describe("signed in", () => {
    beforeEach(() => {
      localStorage.setItem("userInfo", JSON.stringify(user));
      localStorage.setItem("accessToken", "token");
    });

    it.each([
      ["", "Dashboard"],
      ["#/", "Dashboard"],
      ["#/dashboard", "Dashboard"],
      ["#/upload", "Upload Past Meeting"],
      ["#/integrations", "Integrations"],
      ["#/analytics", "Analytics"],
    ])("%j shows %s", async (hash, title) => {
      openAt(hash);
      expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe(title);
    });

    it("shows the recording panel inside the frame at #/meeting", async () => {
      openAt("#/meeting");
      await screen.findByRole("heading", { name: "AI Meeting Assistant" });
      expect(document.querySelectorAll("header, aside")).toHaveLength(2);
    });

    it("keeps one dashboard mounted between / and /dashboard", async () => {
      openAt("#/");
      const heading = await screen.findByRole("heading", { level: 1, name: "Dashboard" });
      const first = window.location.hash;
      await act(async () => {
        window.location.hash = "#/dashboard";
      });
      await screen.findByRole("heading", { level: 1, name: "Dashboard" });
      expect([first, window.location.hash, screen.getByRole("heading", { level: 1 }) === heading]).toEqual([
        "#/",
        "#/dashboard",
        true,
      ]);
    });

    it("shows a page's rendering error in the boundary's screen, below the toast stack", async () => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      placeholder.failing = true;
      window.history.replaceState(null, "", "/#/upload");
      const { container } = render(<App />);
      await screen.findByText("the page failed");
      // The boundary stands inside the toast provider: the stack stays beside its screen.
      expect([...container.children].map((node) => node.querySelector("h1")?.textContent ?? node.className)).toEqual([
        "⚠️ Application Error",
        expect.stringContaining("z-[9999]"),
      ]);
    });

    it("shows a placeholder's title and 'Coming soon...' only", async () => {
      openAt("#/analytics");
      await screen.findByText("Coming soon...");
      expect(document.querySelectorAll("header, nav, aside")).toHaveLength(0);
    });

    it.each(["#/nowhere", "#/dashboard/extra", "#/login"])(
      "replaces unknown %j by /dashboard without a new history entry",
      async (hash) => {
        window.history.replaceState(null, "", "/");
        window.history.pushState(null, "", `/${hash}`);
        const entries = window.history.length;
        render(<App />);
        expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("Dashboard");
        expect(window.location.hash).toBe("#/dashboard");
        expect(window.history.length).toBe(entries);
      },
    );
  });

  it("shows the sign-in screen on every page route when signed out", async () => {
    for (const hash of ["#/dashboard", "#/meeting", "#/upload"]) {
      openAt(hash);
      expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("LOGIN TO VELMORA AI");
      cleanup();
    }
  });

  it("shows the loading view while the sign-in is being restored", () => {
    const restoring: AuthContextType = { ...outsideProvider(), user, isAuthenticated: true, isLoading: true };
    render(
      <AuthContext.Provider value={restoring}>
        <AuthGuard>
          <p>page</p>
        </AuthGuard>
      </AuthContext.Provider>,
    );
    expect(screen.getByText("Loading...")).toBeTruthy();
    expect(screen.queryByText("page")).toBeNull();
  });

  it("drops a stored sign-in that is not JSON", async () => {
    localStorage.setItem("userInfo", "{not json");
    localStorage.setItem("accessToken", "token");
    openAt("#/dashboard");
    await screen.findByText("LOGIN TO VELMORA AI");
    expect([localStorage.getItem("userInfo"), localStorage.getItem("accessToken")]).toEqual([null, null]);
  });

  it("signs out through logout, removing both keys; outside the provider useAuth is signed out", async () => {
    localStorage.setItem("userInfo", JSON.stringify(user));
    localStorage.setItem("accessToken", "token");
    let auth: AuthContextType | undefined;
    function Probe() {
      auth = useAuth();
      return null;
    }
    render(
      <ToastProvider>
        <AuthProvider>
          <Probe />
        </AuthProvider>
      </ToastProvider>,
    );
    await waitFor(() => expect(auth).toMatchObject({ user, isAuthenticated: true, isLoading: false }));
    act(() => auth?.logout());
    expect(auth).toMatchObject({ user: null, isAuthenticated: false, isLoading: false });
    expect([localStorage.getItem("userInfo"), localStorage.getItem("accessToken")]).toEqual([null, null]);
    cleanup();

    render(<Probe />);
    expect(auth).toMatchObject({ user: null, isAuthenticated: false, isLoading: true });
  });
});
