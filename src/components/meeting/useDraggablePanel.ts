// The recording panel's place on the window: centred once when it first shows with a size,
// then moved by dragging its title row, kept inside the window.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";

export function useDraggablePanel(minimised: boolean) {
  const [position, setPosition] = useState({ x: 100, y: 100 });
  const [centred, setCentred] = useState(false);
  const [dragging, setDragging] = useState(false);
  const dragOffset = useRef({ x: 0, y: 0 });
  const frame = useRef<number | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);

  // Centring, once, after the first render of the expanded panel that has a size.
  useLayoutEffect(() => {
    if (minimised || centred) return;
    const id = requestAnimationFrame(() => {
      const panel = panelRef.current;
      if (!panel || panel.offsetWidth <= 0 || panel.offsetHeight <= 0) return;
      setPosition({
        x: Math.max(0, window.innerWidth / 2 - panel.offsetWidth / 2),
        y: Math.max(0, window.innerHeight / 2 - panel.offsetHeight / 2),
      });
      setCentred(true);
    });
    return () => cancelAnimationFrame(id);
  }, [minimised, centred]);

  // Dragging by the title row.
  useEffect(() => {
    if (!dragging) return;
    const move = (event: MouseEvent) => {
      const panel = panelRef.current;
      const width = panel?.offsetWidth ?? 0;
      const height = panel?.offsetHeight ?? 0;
      const x = Math.min(Math.max(0, event.clientX - dragOffset.current.x), Math.max(0, window.innerWidth - width));
      const y = Math.min(Math.max(0, event.clientY - dragOffset.current.y), Math.max(0, window.innerHeight - height));
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        setPosition({ x, y });
      });
    };
    const release = () => setDragging(false);
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", release);
    return () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", release);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      document.body.style.userSelect = "";
    };
  }, [dragging]);

  const startDrag = (event: ReactMouseEvent) => {
    if ((event.target as HTMLElement).closest("button")) return;
    event.preventDefault();
    dragOffset.current = { x: event.clientX - position.x, y: event.clientY - position.y };
    document.body.style.userSelect = "none";
    setDragging(true);
  };

  return { panelRef, position, dragging, startDrag };
}
