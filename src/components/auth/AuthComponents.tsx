import { ArrowRight, Eye, EyeOff, Lock, Mail, User, type LucideIcon } from "lucide-react";
import { useState, type MouseEvent, type ReactNode } from "react";
import { useForm, type FieldError, type UseFormRegisterReturn } from "react-hook-form";
import { ErrorMessage } from "@/components/form/ErrorMessage";
import { AppleIcon, GoogleIcon } from "@/components/icons";
import { Button } from "@/components/ui/button";
import { PRIVACY_POLICY_LINK, TERM_CONDITION_LINK } from "@/config/app";
import { useAuth } from "@/contexts/AuthContext";
import { openUrl } from "@/lib/native";
import { cn } from "@/lib/utils";

const EMAIL_PATTERN = /^[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}$/i;

const emailRules = {
  required: "Email is required",
  pattern: { value: EMAIL_PATTERN, message: "Invalid email address" },
};

const required = (message: string) => ({ required: message });
const atLeast = (length: number, message: string) => ({ minLength: { value: length, message } });

interface LoginValues {
  email: string;
  password: string;
}

interface SignUpValues {
  firstName: string;
  lastName: string;
  email: string;
  password: string;
  confirmPassword: string;
  agreeToTerms: boolean;
}

function AuthCard({ title, separator, switchLine, children }: {
  title: string;
  separator: string;
  switchLine: ReactNode;
  children: ReactNode;
}) {
  const { handleLoginWithGoogle, handleLoginWithApple, signOutNotice } = useAuth();
  const providerButton =
    "h-12 w-full gap-3 rounded-lg border border-gray-300 bg-white text-gray-900 font-medium shadow-sm hover:border-gray-400 hover:bg-gray-50 [&_svg]:size-5";
  return (
    <div className="flex min-h-screen items-center justify-center bg-gray-100 p-8">
      <div className="w-full max-w-md rounded-xl bg-white p-8 shadow-lg">
        <h1 className="mb-6 text-center text-2xl font-bold text-gray-900">{title}</h1>
        {signOutNotice && (
          <p className="mb-4 rounded-lg border border-blue-200 bg-blue-50 p-3 text-sm break-words text-blue-800" data-testid="sign-out-notice">
            {signOutNotice}
          </p>
        )}
        {children}
        <div className="my-6 flex items-center gap-3">
          <div className="h-px flex-1 bg-gray-200" />
          <span className="text-sm text-gray-500">{separator}</span>
          <div className="h-px flex-1 bg-gray-200" />
        </div>
        <div className="space-y-2">
          <Button
            type="button"
            className={providerButton}
            onClick={() => {
              console.log("Google sign-in chosen");
              void handleLoginWithGoogle();
            }}
          >
            <GoogleIcon />
            Continue with Google
          </Button>
          <Button
            type="button"
            className={providerButton}
            onClick={() => {
              console.log("Apple sign-in chosen");
              void handleLoginWithApple();
            }}
          >
            <AppleIcon />
            Continue with Apple
          </Button>
        </div>
        <p className="mt-6 text-center text-sm text-gray-600">{switchLine}</p>
      </div>
    </div>
  );
}

function Field({ icon: Icon, type = "text", placeholder, registration, error }: {
  icon: LucideIcon;
  type?: "text" | "email" | "password";
  placeholder: string;
  registration: UseFormRegisterReturn;
  error?: FieldError;
}) {
  const [shown, setShown] = useState(false);
  const isPassword = type === "password";
  return (
    <div>
      <div className="relative">
        <Icon className="pointer-events-none absolute top-1/2 left-3 size-5 -translate-y-1/2 text-[#47E2BE]" />
        <input
          type={isPassword && shown ? "text" : type}
          placeholder={placeholder}
          aria-invalid={error ? true : undefined}
          className={cn(
            "w-full rounded-lg border bg-white py-3 pl-11 text-gray-900 placeholder:text-gray-500 focus:border-[#47E2BE] focus:ring-2 focus:ring-[#47E2BE] focus:outline-none",
            isPassword ? "pr-11" : "pr-3",
            error ? "border-red-500" : "border-gray-300",
          )}
          {...registration}
        />
        {isPassword && (
          <button
            type="button"
            aria-label={shown ? "Hide password" : "Show password"}
            className="absolute top-1/2 right-3 -translate-y-1/2 text-gray-400 hover:text-gray-600"
            onClick={() => setShown((s) => !s)}
          >
            {shown ? <EyeOff className="size-5" /> : <Eye className="size-5" />}
          </button>
        )}
      </div>
      <ErrorMessage error={error?.message} />
    </div>
  );
}

function SubmitButton({ busy, label, busyLabel }: { busy: boolean; label: string; busyLabel: string }) {
  return (
    <Button
      type="submit"
      disabled={busy}
      className="h-12 w-full justify-between rounded-lg bg-[#47E2BE] px-4 font-medium text-black shadow-sm hover:bg-[#6ee1c6]"
    >
      <span>{busy ? busyLabel : label}</span>
      <ArrowRight className="size-4" />
    </Button>
  );
}

function SwitchButton({ label, onClick }: { label: string; onClick?: () => void }) {
  return (
    <button type="button" className="font-bold text-gray-900 underline" onClick={onClick}>
      {label}
    </button>
  );
}

export function LoginButton({ onToggleToSignUp }: { onToggleToSignUp?: () => void }) {
  const { handleLoginWithEmail } = useAuth();
  const {
    register,
    handleSubmit,
    formState: { errors, isSubmitting },
  } = useForm<LoginValues>({ mode: "onChange", defaultValues: { email: "", password: "" } });

  return (
    <AuthCard
      title="LOGIN TO VELMORA AI"
      separator="Or log in with"
      switchLine={
        <>
          Don't you have an account yet? <SwitchButton label="SIGN UP" onClick={onToggleToSignUp} />
        </>
      }
    >
      <form
        className="space-y-4"
        noValidate
        onSubmit={handleSubmit(async ({ email, password }) => {
          await handleLoginWithEmail({ email, password });
        })}
      >
        <Field icon={Mail} type="email" placeholder="Work email" registration={register("email", emailRules)} error={errors.email} />
        <Field
          icon={Lock}
          type="password"
          placeholder="Password"
          registration={register("password", required("Password is required"))}
          error={errors.password}
        />
        <p className="text-center text-sm text-gray-600">
          * Same old story, I forgot my password!{" "}
          <button type="button" className="font-bold text-gray-900">
            Change it
          </button>
        </p>
        <SubmitButton busy={isSubmitting} label="CONTINUE WITH EMAIL" busyLabel="SIGNING IN..." />
      </form>
    </AuthCard>
  );
}

function openLegalLink(event: MouseEvent, url: string) {
  event.preventDefault();
  openUrl(url).catch((error) => console.error("The link could not be opened:", error));
}

export function SignUpButton({ onToggleToLogin }: { onToggleToLogin?: () => void }) {
  const { handleSignUpWithEmail } = useAuth();
  const {
    register,
    handleSubmit,
    getValues,
    formState: { errors, isSubmitting },
  } = useForm<SignUpValues>({
    mode: "onChange",
    defaultValues: { firstName: "", lastName: "", email: "", password: "", confirmPassword: "", agreeToTerms: false },
  });

  return (
    <AuthCard
      title="SIGN UP FOR VELMORA AI"
      separator="Or sign up with"
      switchLine={
        <>
          Do you already have an account? <SwitchButton label="LOG IN" onClick={onToggleToLogin} />
        </>
      }
    >
      <form
        className="space-y-4"
        noValidate
        onSubmit={handleSubmit(async ({ email, password, firstName, lastName }) => {
          const user = await handleSignUpWithEmail({ email, password, firstName, lastName });
          if (user) onToggleToLogin?.();
        })}
      >
        <Field icon={Mail} type="email" placeholder="Work email" registration={register("email", emailRules)} error={errors.email} />
        <Field
          icon={User}
          placeholder="First Name"
          registration={register("firstName", {
            ...required("First name is required"),
            ...atLeast(2, "First name must be at least 2 characters"),
          })}
          error={errors.firstName}
        />
        <Field
          icon={User}
          placeholder="Last Name"
          registration={register("lastName", {
            ...required("Last name is required"),
            ...atLeast(2, "Last name must be at least 2 characters"),
          })}
          error={errors.lastName}
        />
        <Field
          icon={Lock}
          type="password"
          placeholder="Password"
          registration={register("password", {
            ...required("Password is required"),
            ...atLeast(6, "Password must be at least 6 characters"),
          })}
          error={errors.password}
        />
        <Field
          icon={Lock}
          type="password"
          placeholder="Confirm Password"
          registration={register("confirmPassword", {
            ...required("Please confirm your password"),
            validate: (value) => value === getValues("password") || "Passwords do not match",
          })}
          error={errors.confirmPassword}
        />
        <div>
          <div className="flex items-start gap-2">
            <input
              id="agreeToTerms"
              type="checkbox"
              className="mt-0.5 size-4"
              {...register("agreeToTerms", { required: "You must agree to the terms and privacy policy" })}
            />
            <label htmlFor="agreeToTerms" className="text-sm text-gray-600">
              By registering, you agree to our{" "}
              <button type="button" className="text-gray-900 underline" onClick={(e) => openLegalLink(e, TERM_CONDITION_LINK)}>
                Terms of Service
              </button>{" "}
              &amp;{" "}
              <button type="button" className="text-gray-900 underline" onClick={(e) => openLegalLink(e, PRIVACY_POLICY_LINK)}>
                Privacy Policy
              </button>
            </label>
          </div>
          <ErrorMessage error={errors.agreeToTerms?.message} />
        </div>
        <SubmitButton busy={isSubmitting} label="SIGN UP WITH EMAIL" busyLabel="SIGNING UP..." />
      </form>
    </AuthCard>
  );
}

// The sign-in screen shown to a signed-out user: the sign-in form, or the sign-up form.
export function AuthForm() {
  const [signingUp, setSigningUp] = useState(false);
  return signingUp ? (
    <SignUpButton onToggleToLogin={() => setSigningUp(false)} />
  ) : (
    <LoginButton onToggleToSignUp={() => setSigningUp(true)} />
  );
}
