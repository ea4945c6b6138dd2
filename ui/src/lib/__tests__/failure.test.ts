import { describe, expect, it } from "vitest";
import { describeFailure } from "../failure";

describe("describeFailure", () => {
  it.each([
    [new SyntaxError("Unexpected end of JSON input"), "Unexpected end of JSON input"],
    ["could not locate the bundled engine scripts", "could not locate the bundled engine scripts"],
    [new Error(""), undefined],
    ["", undefined],
    ["   ", undefined],
    [null, undefined],
    [{ message: "not an error object" }, undefined],
    [42, undefined],
  ])("%j gives %j", (failure, expected) => {
    expect(describeFailure(failure)).toBe(expected);
  });
});
