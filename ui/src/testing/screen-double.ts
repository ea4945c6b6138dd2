// Stand-ins for screens in frame tests: each records the props it was last given.
import { createElement } from "react";

export const screenProps: Record<string, any> = {};

export function screenDouble(name: string) {
  return function ScreenDouble(props: object) {
    screenProps[name] = props;
    return createElement("div", { "data-testid": name });
  };
}

export function clearScreenProps(): void {
  for (const key of Object.keys(screenProps)) delete screenProps[key];
}
