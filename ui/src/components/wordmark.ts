import wordmarkUrl from "../assets/zandrel-wordmark.svg";

/** The product's wordmark, a file of its own among the built assets. */
export const WORDMARK_URL: string = wordmarkUrl;
