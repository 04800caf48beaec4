import { useCallback, useRef, useState } from "react";
import { useNativeEvent } from "@/hooks/useNativeEvent";
import { answerWindowClose, WINDOW_CLOSE_REQUESTED_EVENT } from "@/lib/native";
import { failedStopText, isRecordingRunning, stopRunningRecording } from "./stopRunningRecording";

export type CloseQuestion = { phase: "asking" } | { phase: "stopping" } | { phase: "failed"; message: string };

export interface WindowCloseQuestion {
  // Null while nothing is asked.
  question: CloseQuestion | null;
  // Stops the recording as STOP does (uploads as ever), then closes the window.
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
// whether to stop and save it first, or to go on recording.
export function useWindowCloseQuestion(): WindowCloseQuestion {
  const [question, setQuestion] = useState<CloseQuestion | null>(null);
  const asking = useRef(false);

  useNativeEvent(WINDOW_CLOSE_REQUESTED_EVENT, () => {
    if (asking.current) return;
    asking.current = true;
    void isRecordingRunning().then((runs) => {
      if (runs) {
        setQuestion({ phase: "asking" });
        // The shell holds the window through further close requests from now on, until the answer.
        answer("asking");
        return;
      }
      asking.current = false;
      answer(true);
    });
  });

  const stopAndClose = useCallback(async () => {
    setQuestion({ phase: "stopping" });
    try {
      const stopped = await stopRunningRecording({ uploads: true });
      if (stopped) console.log(`The recording was stopped before the window closed: ${stopped.keptFiles.join(", ")}`);
      answer(true);
    } catch (error) {
      console.error("The recording could not be stopped before the window closed:", error);
      setQuestion({ phase: "failed", message: failedStopText(error) });
    }
  }, []);

  const cancel = useCallback(() => {
    asking.current = false;
    setQuestion(null);
    answer(false);
  }, []);

  const closeAnyway = useCallback(() => answer(true), []);

  return { question, stopAndClose, cancel, closeAnyway };
}
