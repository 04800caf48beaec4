import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { TOAST_DEFAULT_DURATION_MS, ToastComponent, type Toast } from "./toast";

export const MAX_TOASTS = 5;

interface ToastContextValue {
  addToast: (toast: Omit<Toast, "id">) => void;
  removeToast: (id: string) => void;
  clearAllToasts: () => void;
}

const ToastContext = createContext<ToastContextValue | undefined>(undefined);

function newToastId(): string {
  return Math.random().toString(36).substring(2, 11);
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);

  const addToast = useCallback((toast: Omit<Toast, "id">) => {
    const duration = typeof toast.duration === "number" && toast.duration !== 0 ? toast.duration : TOAST_DEFAULT_DURATION_MS;
    setToasts((shown) => [...shown, { ...toast, id: newToastId(), duration }].slice(-MAX_TOASTS));
  }, []);

  const removeToast = useCallback((id: string) => {
    setToasts((shown) => shown.filter((toast) => toast.id !== id));
  }, []);

  const clearAllToasts = useCallback(() => setToasts([]), []);

  const value = useMemo(() => ({ addToast, removeToast, clearAllToasts }), [addToast, removeToast, clearAllToasts]);

  return (
    <ToastContext.Provider value={value}>
      {children}
      <div className="pointer-events-none fixed right-4 bottom-4 z-[9999] flex w-full max-w-sm flex-col-reverse gap-3">
        {toasts.map((toast) => (
          <ToastComponent key={toast.id} toast={toast} onRemove={removeToast} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastContextValue {
  const context = useContext(ToastContext);
  if (!context) throw new Error("useToast must be used within a ToastProvider");
  return context;
}
