import type { ReactElement } from "react";
import { NavLink, useLocation } from "react-router";
import { CloudUploadingIcon, IntegrationIcon, LayoutGridIcon, PieChartIcon, RecorderIcon } from "@/components/icons";
import { cn } from "@/lib/utils";

export interface SidebarItem {
  label: string;
  to: string;
  icon: ReactElement;
}

const iconClass = "h-5 w-5 shrink-0";

export const sidebarItems: SidebarItem[] = [
  { label: "Dashboard", to: "/dashboard", icon: <LayoutGridIcon className={iconClass} /> },
  { label: "Record New Meeting", to: "/meeting", icon: <RecorderIcon className={iconClass} /> },
  { label: "Upload Past Meeting", to: "/upload", icon: <CloudUploadingIcon className={iconClass} /> },
  { label: "Integrations", to: "/integrations", icon: <IntegrationIcon className={iconClass} /> },
  { label: "Analytics", to: "/analytics", icon: <PieChartIcon className={iconClass} /> },
];

// The entry's path, or that path followed by "/", compared without regard to case.
export function isActivePath(current: string, to: string): boolean {
  const path = current.toLowerCase();
  const target = to.toLowerCase();
  return path === target || path.startsWith(`${target}/`);
}

export function Sidebar() {
  const { pathname } = useLocation();
  return (
    <aside className="group h-full w-16 shrink-0 overflow-hidden border-r border-gray-200 bg-white transition-[width] duration-300 ease-out hover:w-64">
      <nav className="mt-6 flex flex-col gap-1 px-2">
        {sidebarItems.map((item) => {
          const active = isActivePath(pathname, item.to);
          return (
            <NavLink
              key={item.to}
              to={item.to}
              aria-current={active ? "page" : undefined}
              className={cn(
                "flex cursor-pointer items-center gap-3 rounded-lg p-3 text-sm font-medium transition-colors duration-200",
                active
                  ? "bg-[#ECFDF5] text-brand-text-color"
                  : "text-gray-700 hover:bg-[rgb(248,249,250)] hover:text-[#30BD9C]",
              )}
            >
              {item.icon}
              <span className="w-0 max-w-[180px] overflow-hidden whitespace-nowrap opacity-0 transition-[opacity,width] duration-300 ease-out group-hover:w-auto group-hover:opacity-100">
                {item.label}
              </span>
            </NavLink>
          );
        })}
      </nav>
    </aside>
  );
}
