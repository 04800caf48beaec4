import { CircleAlert, CircleCheckBig, Info, TriangleAlert, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { cn } from "@/lib/utils";

export type ToastType = "success" | "error" | "warning" | "info";

export interface Toast {
  id: string;
  title: string;
  description?: string;
  type: ToastType;
  duration?: number;
}

export const TOAST_DEFAULT_DURATION_MS = 4000;
export const TOAST_ENTER_DELAY_MS = 10;
export const TOAST_EXIT_MS = 300;

const looks: Record<ToastType, { box: string; icon: typeof Info; iconColor: string }> = {
  success: { box: "bg-green-50 border-green-200", icon: CircleCheckBig, iconColor: "text-green-500" },
  error: { box: "bg-red-50 border-red-200", icon: CircleAlert, iconColor: "text-red-500" },
  warning: { box: "bg-yellow-50 border-yellow-200", icon: TriangleAlert, iconColor: "text-yellow-500" },
  info: { box: "bg-blue-50 border-blue-200", icon: Info, iconColor: "text-blue-500" },
};

interface ToastComponentProps {
  toast: Toast;
  onRemove: (id: string) => void;
}

export function ToastComponent({ toast, onRemove }: ToastComponentProps) {
  const [isVisible, setIsVisible] = useState(false);
  const [isLeaving, setIsLeaving] = useState(false);
  const removeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Any other type, a name of a built-in property such as "constructor" included, looks like info.
  const look = Object.hasOwn(looks, toast.type) ? looks[toast.type] : looks.info;
  const Icon = look.icon;

  const leave = useCallback(() => {
    if (removeTimer.current !== undefined) return;
    setIsLeaving(true);
    removeTimer.current = setTimeout(() => onRemove(toast.id), TOAST_EXIT_MS);
  }, [onRemove, toast.id]);

  useEffect(() => {
    const enter = setTimeout(() => setIsVisible(true), TOAST_ENTER_DELAY_MS);
    const expire = setTimeout(leave, toast.duration ?? TOAST_DEFAULT_DURATION_MS);
    return () => {
      clearTimeout(enter);
      clearTimeout(expire);
    };
  }, [leave, toast.duration]);

  useEffect(() => () => clearTimeout(removeTimer.current), []);

  const shown = isVisible && !isLeaving;
  return (
    <div
      role="status"
      className={cn(
        "pointer-events-auto w-full min-w-80 rounded-lg border p-4 shadow-lg ring-1 ring-black/5 transition-all duration-300 ease-out",
        look.box,
        shown ? "translate-y-0 scale-100 opacity-100" : "translate-y-full scale-95 opacity-0",
      )}
    >
      <div className="flex items-start gap-3">
        <Icon className={cn("h-5 w-5 shrink-0", look.iconColor)} />
        <div className="min-w-0 flex-1">
          <h4 className="text-sm font-medium text-gray-900">{toast.title}</h4>
          {toast.description && <p className="mt-1 text-sm text-gray-600">{toast.description}</p>}
        </div>
        <button
          type="button"
          aria-label="Close"
          onClick={leave}
          className="rounded-md p-1 transition-colors duration-200 hover:bg-gray-200"
        >
          <X className="h-4 w-4 text-gray-500" />
        </button>
      </div>
    </div>
  );
}
