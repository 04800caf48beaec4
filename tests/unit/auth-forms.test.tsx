import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthForm, LoginButton, SignUpButton } from "../../src/components/auth/AuthComponents";
import { UserProfile } from "../../src/components/auth/UserProfile";
import { AuthContext, type AuthContextType } from "../../src/contexts/AuthContext";
import { setTransport } from "../../src/lib/native";
import { FakeTransport } from "../support/fake-transport";
import signedInUser from "../support/signed-in-user.json";

let auth: AuthContextType;
let transport: FakeTransport;

beforeEach(() => {
  auth = {
    user: null,
    isAuthenticated: false,
    isLoading: false,
    handleLoginWithGoogle: vi.fn(async () => {}),
    handleLoginWithEmail: vi.fn(async () => undefined),
    handleSignUpWithEmail: vi.fn(async () => undefined),
    handleLoginWithApple: vi.fn(async () => {}),
    logout: vi.fn(),
    handleOAuthCode: vi.fn(async () => {}),
    signOutNotice: null,
  };
  transport = new FakeTransport({ "plugin:opener|open_url": () => null });
  setTransport(transport);
});
afterEach(cleanup);

function show(form: React.ReactNode) {
  render(<AuthContext.Provider value={auth}>{form}</AuthContext.Provider>);
}

const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const type = (placeholder: string, value: string) => fireEvent.change(field(placeholder), { target: { value } });
const errorUnder = (placeholder: string) =>
  field(placeholder).closest("div")?.parentElement?.querySelector("p.text-red-600")?.textContent ?? null;

describe("form validation", () => {
  it.each<["login" | "signup", string, string, string | null]>([
    ["login", "Work email", "", "Email is required"],
    ["login", "Work email", "ada@example", "Invalid email address"],
    ["login", "Work email", "ada@example.c", "Invalid email address"],
    ["login", "Work email", "ada@@example.com", "Invalid email address"],
    ["login", "Work email", "Ada.L+x@Example.COM", null],
    ["login", "Password", "", "Password is required"],
    ["login", "Password", "x", null],
    ["signup", "Work email", "", "Email is required"],
    ["signup", "Work email", "a@b", "Invalid email address"],
    ["signup", "First Name", "", "First name is required"],
    ["signup", "First Name", "A", "First name must be at least 2 characters"],
    ["signup", "First Name", "  ", null],
    ["signup", "Last Name", "", "Last name is required"],
    ["signup", "Last Name", "L", "Last name must be at least 2 characters"],
    ["signup", "Password", "", "Password is required"],
    ["signup", "Password", "12345", "Password must be at least 6 characters"],
    ["signup", "Password", "123456", null],
    ["signup", "Confirm Password", "", "Please confirm your password"],
    ["signup", "Confirm Password", "other", "Passwords do not match"],
  ])("%s: %s = %j shows %j", async (form, placeholder, value, message) => {
    show(form === "login" ? <LoginButton /> : <SignUpButton />);
    // A value first, so that clearing it is a change.
    type(placeholder, "zz");
    type(placeholder, value);
    await waitFor(() => expect(errorUnder(placeholder)).toBe(message));
  });

  it("submits the sign-in form only when valid, with what was typed", async () => {
    show(<LoginButton />);
    fireEvent.click(screen.getByRole("button", { name: /CONTINUE WITH EMAIL/ }));
    await screen.findByText("Email is required");
    screen.getByText("Password is required");
    expect(auth.handleLoginWithEmail).not.toHaveBeenCalled();
    type("Work email", "ada@example.com");
    type("Password", " pw ");
    fireEvent.click(screen.getByRole("button", { name: /CONTINUE WITH EMAIL/ }));
    await waitFor(() => expect(auth.handleLoginWithEmail).toHaveBeenCalledWith({ email: "ada@example.com", password: " pw " }));
  });

  it("re-checks the confirmation on its own change or on submit, and requires the terms", async () => {
    show(<SignUpButton />);
    type("Password", "secret1");
    type("Confirm Password", "secret1");
    type("Password", "secret2");
    await waitFor(() => expect(errorUnder("Password")).toBeNull());
    expect(errorUnder("Confirm Password")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /SIGN UP WITH EMAIL/ }));
    await screen.findByText("Passwords do not match");
    screen.getByText("You must agree to the terms and privacy policy");
  });

  it("signs up with the four fields and returns to the sign-in form when a user comes back", async () => {
    auth.handleSignUpWithEmail = vi.fn(async () => signedInUser);
    show(<AuthForm />);
    fireEvent.click(screen.getByRole("button", { name: "SIGN UP" }));
    type("Work email", "ada@example.com");
    type("First Name", "Ada");
    type("Last Name", "Lovelace");
    type("Password", "secret1");
    type("Confirm Password", "secret1");
    fireEvent.click(screen.getByText(/By registering/));
    fireEvent.click(screen.getByRole("button", { name: /SIGN UP WITH EMAIL/ }));
    await screen.findByText("LOGIN TO VELMORA AI");
    expect(auth.handleSignUpWithEmail).toHaveBeenCalledWith({
      email: "ada@example.com",
      password: "secret1",
      firstName: "Ada",
      lastName: "Lovelace",
    });
  });

  it("opens the legal pages without ticking the box; Change it does nothing; the eye shows the password", async () => {
    show(<SignUpButton />);
    fireEvent.click(screen.getByRole("button", { name: "Terms of Service" }));
    fireEvent.click(screen.getByRole("button", { name: "Privacy Policy" }));
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
    await waitFor(() =>
      expect(transport.callsOf("plugin:opener|open_url")).toEqual([
        { url: "https://test.velmora.ai/en/termsofservice" },
        { url: "https://test.velmora.ai/en/privacypolicy" },
      ]),
    );
    expect(field("Password").type).toBe("password");
    fireEvent.click(screen.getAllByRole("button", { name: "Show password" })[0]);
    expect(field("Password").type).toBe("text");
    expect(field("Confirm Password").type).toBe("password");
    cleanup();

    show(<LoginButton />);
    fireEvent.click(screen.getByRole("button", { name: "Change it" }));
    expect(auth.handleLoginWithEmail).not.toHaveBeenCalled();
    expect(screen.queryByText("Email is required")).toBeNull();
  });

  it("starts the browser sign-ins from both provider buttons", () => {
    show(<LoginButton />);
    fireEvent.click(screen.getByRole("button", { name: "Continue with Google" }));
    fireEvent.click(screen.getByRole("button", { name: "Continue with Apple" }));
    expect(auth.handleLoginWithGoogle).toHaveBeenCalledTimes(1);
    expect(auth.handleLoginWithApple).toHaveBeenCalledTimes(1);
  });
});

describe("UserProfile", () => {
  it("shows nothing signed out; the picture, name and Logout signed in", () => {
    show(<UserProfile />);
    expect(document.body.textContent).toBe("");
    cleanup();
    auth.user = signedInUser;
    show(<UserProfile />);
    expect(screen.getByRole("img", { name: "Ada Lovelace" })).toBeTruthy();
    act(() => fireEvent.click(screen.getByRole("button", { name: /Logout/ })));
    expect(auth.logout).toHaveBeenCalledTimes(1);
  });
});
