import { safeName } from "./safeName.js";

export interface DisplayNameProps {
  name: string;
  className?: string;
  /** Also give the shown name as the element's title (for names cut with an ellipsis). */
  titled?: boolean;
  /** Shown only: a control around it says the name in its own words. */
  decorative?: boolean;
}

/** An outside name, isolated from the text around it and with its hidden characters shown. */
export function DisplayName({ name, className, titled, decorative }: DisplayNameProps) {
  const shown = safeName(name);
  return (
    <bdi className={className} title={titled ? shown : undefined} aria-hidden={decorative || undefined}>
      {shown}
    </bdi>
  );
}
