export interface Ordered {
  createdAt: string;
  // The row's rowid: on a tie of times the later row comes first.
  storeOrder: number;
}

// The order of every list the engine prints, for rows gathered by more than one query.
export function newestFirst(a: Ordered, b: Ordered): number {
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? 1 : -1;
  return b.storeOrder - a.storeOrder;
}
