import { safeName } from "./safeName.js";

export interface DisplayNameProps {
  name: string;
  className?: string;
  /** Also give the shown name as the element's title (for names cut with an ellipsis). */
  titled?: boolean;
}

/** An outside name, isolated from the text around it and with its hidden characters shown. */
export function DisplayName({ name, className, titled }: DisplayNameProps) {
  const shown = safeName(name);
  return (
    <bdi className={className} title={titled ? shown : undefined}>
      {shown}
    </bdi>
  );
}
