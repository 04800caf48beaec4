import { X } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "@/lib/utils";

interface DialogOverlayProps {
  label: string;
  heading: string;
  isOpen: boolean;
  onClose: () => void;
  closeDisabled?: boolean;
  panelClassName: string;
  // Drawn inside the overlay before the backdrop, so above the panel's level only when positioned.
  before?: ReactNode;
  children: ReactNode;
}

// A centred panel over a blurred backdrop; a click on the backdrop closes it.
export function DialogOverlay({
  label,
  heading,
  isOpen,
  onClose,
  closeDisabled = false,
  panelClassName,
  before,
  children,
}: DialogOverlayProps) {
  return (
    <div
      className={cn("fixed inset-0 z-[100] flex items-center justify-center overflow-y-auto p-4", !isOpen && "hidden")}
      aria-hidden={!isOpen}
    >
      {before}
      <div className="fixed inset-0 bg-black/50 backdrop-blur-sm" onClick={onClose} />
      <div
        role="dialog"
        aria-label={label}
        className={cn("relative my-6 w-full rounded-xl border border-gray-200 bg-white p-6 shadow-2xl", panelClassName)}
      >
        <div className="flex items-start justify-between gap-4">
          <h2 className="text-lg font-semibold sm:text-xl">{heading}</h2>
          <button
            type="button"
            aria-label="Close"
            disabled={closeDisabled}
            onClick={onClose}
            className="text-gray-500 hover:text-gray-800"
          >
            <X className="h-5 w-5" />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
