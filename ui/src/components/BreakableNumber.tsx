import { Fragment } from "react";

/**
 * A formatted number that may wrap after its group separators and before a unit such as
 * "/mo": a large amount breaks onto another line inside its card or cell instead of
 * running out of it.
 */
export function BreakableNumber({ text }: { text: string }) {
  // Each piece ends at a separator or runs up to a unit's slash.
  const pieces = text.match(/[^,/]*,|\/?[^,/]+/g) ?? [text];
  return pieces.map((piece, index) => (
    <Fragment key={index}>
      {index > 0 ? <wbr /> : null}
      {piece}
    </Fragment>
  ));
}
