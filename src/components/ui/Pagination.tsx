import { ChevronDown, ChevronLeft, ChevronRight } from "lucide-react";
import { cn } from "@/lib/utils";

export const PAGE_SIZE_OPTIONS = [9, 15, 30];

interface PaginationProps {
  total: number;
  pageIndex: number;
  pageSize: number;
  isLoading?: boolean;
  onPageIndexChange: (pageIndex: number) => void;
  onPageSizeChange: (pageSize: number) => void;
  className?: string;
  showPageSize?: boolean;
}

// The shown positions, counted from 1: "first-last of total".
export function pageRange(total: number, pageIndex: number, pageSize: number) {
  const first = total === 0 ? 0 : pageIndex * pageSize + 1;
  const last = Math.max(first, Math.min((pageIndex + 1) * pageSize, total));
  return { first, last, hasNext: (pageIndex + 1) * pageSize < total };
}

const pagerButton =
  "flex h-8 w-8 items-center justify-center rounded-md border border-gray-200 disabled:cursor-not-allowed disabled:opacity-50";

export function Pagination({
  total,
  pageIndex,
  pageSize,
  isLoading = false,
  onPageIndexChange,
  onPageSizeChange,
  className,
  showPageSize = true,
}: PaginationProps) {
  const { first, last, hasNext } = pageRange(total, pageIndex, pageSize);

  return (
    <div className={cn("mt-4 flex items-center justify-center gap-4 text-sm text-gray-700", className)}>
      {showPageSize && (
        <div className="flex items-center gap-2">
          <span>Rows per page:</span>
          <div className="relative">
            <select
              aria-label="Rows per page"
              value={pageSize}
              onChange={(event) => {
                onPageSizeChange(Number(event.target.value));
                onPageIndexChange(0);
              }}
              className="cursor-pointer appearance-none rounded-md bg-transparent py-1 pr-6 pl-2 focus:outline-none"
            >
              {PAGE_SIZE_OPTIONS.map((size) => (
                <option key={size} value={size}>
                  {size}
                </option>
              ))}
            </select>
            <ChevronDown className="pointer-events-none absolute top-1/2 right-1 h-4 w-4 -translate-y-1/2" />
          </div>
        </div>
      )}
      <span className="min-w-[140px] text-right">
        {first}-{last} of {total}
      </span>
      <div className="flex items-center gap-2">
        <button
          type="button"
          aria-label="Previous page"
          className={pagerButton}
          disabled={pageIndex === 0 || isLoading}
          onClick={() => onPageIndexChange(Math.max(0, pageIndex - 1))}
        >
          <ChevronLeft className="h-4 w-4" />
        </button>
        <button
          type="button"
          aria-label="Next page"
          className={pagerButton}
          disabled={isLoading || !hasNext}
          onClick={() => onPageIndexChange(pageIndex + 1)}
        >
          <ChevronRight className="h-4 w-4" />
        </button>
      </div>
    </div>
  );
}
