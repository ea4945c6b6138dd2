// A failure the user should read: the entry prints its sentence on standard error and exits 1.
export class EngineError extends Error {
  constructor(sentence: string) {
    super(sentence);
    this.name = 'EngineError';
  }
}
