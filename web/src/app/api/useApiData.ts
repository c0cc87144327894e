import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { ApiError, GENERIC_MESSAGE } from "./errors.js";

export interface ApiData<T> {
  data: T | undefined;
  error: ApiError | null;
  loading: boolean;
  reload: () => void;
}

interface LoadState<T> {
  data: T | undefined;
  error: ApiError | null;
  loading: boolean;
}

function asApiError(failure: unknown): ApiError {
  return failure instanceof ApiError ? failure : new ApiError(0, "error", GENERIC_MESSAGE);
}

/**
 * Loads service data for a screen, again whenever `deps` change and on
 * `reload`. Only the newest load's outcome lands. Data stays on screen while a
 * load runs and after a failed reload of the same parameters, but never after
 * a failure for new parameters: it would show under the wrong ones.
 */
export function useApiData<T>(loader: () => Promise<T>, deps: DependencyList): ApiData<T> {
  const [state, setState] = useState<LoadState<T>>({ data: undefined, error: null, loading: true });
  const requests = useRef(0);
  // Which parameters the current deps are, and which ones `data` belongs to.
  const paramsVersion = useRef(0);
  const dataVersion = useRef<number | null>(null);
  const latestLoader = useRef(loader);

  useEffect(() => {
    latestLoader.current = loader;
  });

  const start = useCallback((load: () => Promise<T>, version: number) => {
    const request = ++requests.current;
    setState((previous) => (previous.loading ? previous : { ...previous, loading: true }));
    new Promise<T>((resolve) => resolve(load())).then(
      (data) => {
        if (request !== requests.current) return;
        dataVersion.current = version;
        setState({ data, error: null, loading: false });
      },
      (failure: unknown) => {
        if (request !== requests.current) return;
        const keep = dataVersion.current === version;
        if (!keep) dataVersion.current = null;
        const error = asApiError(failure);
        setState((previous) => ({ data: keep ? previous.data : undefined, error, loading: false }));
      },
    );
  }, []);

  useEffect(() => {
    const version = ++paramsVersion.current;
    start(loader, version);
    return () => {
      // Late answers of these parameters, or of an unmounted screen, are dropped.
      requests.current++;
    };
    // The deps are the caller's: the loader is a fresh closure every render.
  }, deps);

  const reload = useCallback(() => {
    start(latestLoader.current, paramsVersion.current);
  }, [start]);

  return { data: state.data, error: state.error, loading: state.loading, reload };
}
