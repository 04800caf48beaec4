// The sign-in screen shown to a signed-out user.
export function AuthForm() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-gray-100 p-8">
      <div className="w-full max-w-md rounded-xl bg-white p-8 shadow-lg">
        <h1 className="text-center text-2xl font-bold text-gray-900">LOGIN TO VELMORA AI</h1>
      </div>
    </div>
  );
}
