import { useCallback, useRef, useState } from "react";
import { useNativeEvent } from "@/hooks/useNativeEvent";
import { answerWindowClose, WINDOW_CLOSE_REQUESTED_EVENT } from "@/lib/native";
import { failedStopText, findRunning, keptFilesOf, stopRunningRecording } from "./stopRunningRecording";

export type CloseQuestion = { phase: "asking" } | { phase: "saving" } | { phase: "failed"; message: string };

export interface WindowCloseQuestion {
  // Null while nothing is asked.
  question: CloseQuestion | null;
  // Stops the recording with both uploads off, keeping it on this computer, then closes the window.
  stopAndClose: () => Promise<void>;
  // Goes on recording; the window stays open.
  cancel: () => void;
  // After a failed stop: closes the window with what was kept.
  closeAnyway: () => void;
}

function answer(reply: boolean | "asking") {
  answerWindowClose(reply).catch((error) => console.error("The answer to the close request could not be sent:", error));
}

// The window is to close: with no recording it closes at once; with one, the user is asked
// whether to stop and keep it first, or to go on recording. While a stop is still under way (its
// video handed over or joined) the window shows that it saves and closes once the stop is done.
// Either way the recording stays on this computer and is not uploaded: the window would close
// before its uploads end.
export function useWindowCloseQuestion(): WindowCloseQuestion {
  const [question, setQuestion] = useState<CloseQuestion | null>(null);
  const asking = useRef(false);

  const keepAndClose = useCallback(async () => {
    setQuestion({ phase: "saving" });
    try {
      const kept = keptFilesOf(await stopRunningRecording());
      if (kept.length) console.log(`The recording was kept before the window closed: ${kept.join(", ")}`);
      answer(true);
    } catch (error) {
      console.error("The recording could not be stopped before the window closed:", error);
      setQuestion({ phase: "failed", message: failedStopText(error) });
    }
  }, []);

  useNativeEvent(WINDOW_CLOSE_REQUESTED_EVENT, () => {
    if (asking.current) return;
    asking.current = true;
    void findRunning().then((running) => {
      if (running === null) {
        asking.current = false;
        answer(true);
        return;
      }
      // The shell holds the window through further close requests from now on, until the answer.
      answer("asking");
      if (running === "recording") setQuestion({ phase: "asking" });
      else void keepAndClose();
    });
  });

  const cancel = useCallback(() => {
    asking.current = false;
    setQuestion(null);
    answer(false);
  }, []);

  const closeAnyway = useCallback(() => answer(true), []);

  return { question, stopAndClose: keepAndClose, cancel, closeAnyway };
}
