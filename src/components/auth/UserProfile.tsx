import { useAuth } from "@/contexts/AuthContext";

// The signed-in user's name in the header bar.
export function UserProfile() {
  const { user } = useAuth();
  if (!user) return null;
  return <span className="text-sm font-medium text-gray-200">{user.fullName || user.email}</span>;
}
