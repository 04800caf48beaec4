import { useEffect, useRef } from "react";
import { listen, type EventMessage } from "@/lib/native";

// Listens to the native event `event` while the component is mounted; `handler` may change from
// render to render, the listener stays.
export function useNativeEvent<T>(event: string, handler: (message: EventMessage<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    listen<T>(event, (message) => latest.current(message)).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      (error) => console.error(`Failed to listen for ${event}:`, error),
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [event]);
}
