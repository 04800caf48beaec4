import { ArrowRight } from "lucide-react";
import { useAuth } from "@/contexts/AuthContext";

// The signed-in user's picture and, on wide windows, name and sign-out.
export function UserProfile() {
  const { user, logout } = useAuth();
  if (!user) return null;
  return (
    <div className="flex items-center gap-3">
      <img src={user.avatar} alt={user.fullName} className="size-8 rounded-full border-2 border-gray-300 object-cover" />
      <div className="hidden md:block">
        <p className="text-base font-medium text-white">{user.fullName}</p>
        <button
          type="button"
          className="flex items-center gap-1 text-sm font-medium text-gray-300 hover:text-white"
          onClick={logout}
        >
          Logout
          <ArrowRight className="size-3.5" />
        </button>
      </div>
    </div>
  );
}
