// Dictation through the browser's own speech recognition, typed into the text box
// where the cursor stood when it began. Absent where the engine has none.
import { useCallback, useEffect, useRef, useState } from "react";

export const MIC_BLOCKED = "The microphone is blocked. Allow it for this site in your browser, then try again.";
export const SPEECH_UNREACHABLE = "Your browser's speech service could not be reached.";
export const SPEECH_FAILED = "Speech to text could not start.";

interface RecognitionResult {
  isFinal: boolean;
  0: { transcript: string };
}

interface Recognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((event: { resultIndex: number; results: ArrayLike<RecognitionResult> }) => void) | null;
  onerror: ((event: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

type RecognitionClass = new () => Recognition;

export function speechRecognition(): RecognitionClass | null {
  const w = globalThis as unknown as { SpeechRecognition?: RecognitionClass; webkitSpeechRecognition?: RecognitionClass };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

export interface DictationValue {
  supported: boolean;
  listening: boolean;
  start(): void;
  stop(): void;
  cancel(): void;
}

/** `onText` gets the whole dictated interim state each time: the text between the remembered parts. */
export function useDictation(onText: (spoken: string, interim: string) => void, onProblem: (text: string) => void): DictationValue {
  const Class = speechRecognition();
  const [listening, setListening] = useState(false);
  const wanted = useRef(false);
  const active = useRef<Recognition | null>(null);
  const collected = useRef("");
  const handlers = useRef({ onText, onProblem });
  handlers.current = { onText, onProblem };

  const end = useCallback((how: "stop" | "abort") => {
    wanted.current = false;
    const r = active.current;
    if (how === "abort") {
      active.current = null;
      if (r) {
        r.onresult = null;
        r.onend = null;
        r.onerror = null;
        r.abort();
      }
    } else r?.stop();
    setListening(false);
  }, []);

  const begin = useCallback((): boolean => {
    if (!Class) return false;
    const r = new Class();
    r.lang = navigator.language || "en-US";
    r.continuous = true;
    r.interimResults = true;
    r.onresult = (event) => {
      let interim = "";
      for (let i = event.resultIndex; i < event.results.length; i++) {
        const result = event.results[i]!;
        if (result.isFinal) collected.current += result[0].transcript;
        else interim += result[0].transcript;
      }
      handlers.current.onText(collected.current, interim);
    };
    r.onerror = (event) => {
      if (event.error === "not-allowed" || event.error === "service-not-allowed") {
        end("abort");
        handlers.current.onProblem(MIC_BLOCKED);
      } else if (event.error === "network") {
        end("abort");
        handlers.current.onProblem(SPEECH_UNREACHABLE);
      }
    };
    // The recogniser pauses by itself now and then; dictation goes on until stopped.
    r.onend = () => {
      if (active.current !== r) return;
      active.current = null;
      if (wanted.current && !begin()) end("abort");
      if (!wanted.current) setListening(false);
    };
    try {
      r.start();
    } catch {
      return false;
    }
    active.current = r;
    return true;
  }, [Class, end]);

  const start = useCallback(() => {
    if (!Class || wanted.current) return;
    wanted.current = true;
    collected.current = "";
    if (!begin()) {
      wanted.current = false;
      handlers.current.onProblem(SPEECH_FAILED);
      return;
    }
    setListening(true);
  }, [Class, begin]);

  const stop = useCallback(() => end("stop"), [end]);
  const cancel = useCallback(() => end("abort"), [end]);
  useEffect(() => () => end("abort"), [end]);

  return { supported: Class !== null, listening, start, stop, cancel };
}
