import { LoaderCircle, X } from "lucide-react";
import type { MouseEvent } from "react";
import { getTagClasses, type TagSize } from "@/lib/tags/tagColors";

interface TagProps {
  tag: { name: string; color?: string };
  size?: TagSize;
  onRemove?: (name: string, event: MouseEvent<SVGSVGElement>) => void;
  className?: string;
  isLoading?: boolean;
}

export function Tag({ tag, size = "sm", onRemove, className = "", isLoading = false }: TagProps) {
  return (
    <span className={`${getTagClasses(tag.color, size)} ${className}`}>
      {tag.name.toUpperCase()}
      {onRemove && !isLoading && (
        <X
          role="button"
          aria-label={`Remove tag ${tag.name}`}
          className="w-4 h-4 cursor-pointer hover:text-red-300 transition-colors font-medium"
          onClick={(event) => onRemove(tag.name, event)}
        />
      )}
      {isLoading && <LoaderCircle aria-label="Removing" className="w-4 h-4 animate-spin text-gray-400" />}
    </span>
  );
}
