import { describe, expect, it } from "vitest";
import { job } from "../../testing/jobs";
import {
  filterCounts,
  isOlderCopy,
  jobsById,
  matchesFilter,
  matchesSearch,
  sortedJobs,
  switcherOrder,
  withJob,
  withListedJobs,
} from "../jobs";

describe("search", () => {
  const jobs = [1, 2, 10, 12, 21].map((seq) => job(seq));

  it.each([
    ["JOB-1", ["job-1", "job-10", "job-12"]],
    ["  job-2 ", ["job-2", "job-21"]],
    ["", ["job-1", "job-2", "job-10", "job-12", "job-21"]],
    ["PROSPECT 1", ["job-1", "job-10", "job-12"]],
    ["bakery", []],
  ])("%j finds %j", (text, ids) => {
    expect(jobs.filter((candidate) => matchesSearch(candidate, text)).map((found) => found.id)).toEqual(ids);
  });
});

describe("filters", () => {
  const jobs = [
    job(1, { status: "running" }),
    job(2, { status: "queued" }),
    job(3, { status: "interrupted" }),
    job(4, { status: "succeeded" }),
    job(5, { status: "failed" }),
    job(6, { status: "stopped" }),
    job(7, { status: "mystery" as never }),
  ];

  it("counts over all jobs, an unknown status only in all", () => {
    expect(filterCounts(jobs)).toEqual({ all: 7, running: 1, queued: 1, paused: 1, done: 1, failed: 2 });
  });

  it.each([
    ["failed", ["job-5", "job-6"]],
    ["paused", ["job-3"]],
    ["all", jobs.map((each) => each.id)],
  ] as const)("%s matches %j", (key, ids) => {
    expect(jobs.filter((each) => matchesFilter(each, key)).map((each) => each.id)).toEqual(ids);
  });
});

describe("orders", () => {
  it("lists newest first", () => {
    expect(sortedJobs(jobsById([job(2), job(10), job(1)])).map((each) => each.seq)).toEqual([10, 2, 1]);
  });

  it("puts open work first in the switcher, newest first within a status", () => {
    const jobs = [
      job(1, { status: "running" }),
      job(5, { status: "queued" }),
      job(2, { status: "failed" }),
      job(4, { status: "failed" }),
      job(3, { status: "succeeded" }),
      job(6, { status: "stopped" }),
      job(7, { status: "interrupted" }),
    ];
    expect(switcherOrder(jobs).map((each) => each.id)).toEqual([
      "job-1",
      "job-5",
      "job-7",
      "job-4",
      "job-2",
      "job-6",
      "job-3",
    ]);
  });
});

describe("newer copies", () => {
  it.each([
    // incoming, current, older?
    [{ status: "queued" }, { status: "running" }, true],
    [{ status: "running" }, { status: "succeeded" }, true],
    [{ status: "interrupted" }, { status: "stopped" }, true],
    [{ status: "running" }, { status: "running" }, false],
    [{ status: "succeeded" }, { status: "running" }, false],
    [{ status: "queued", attempts: 2 }, { status: "interrupted", attempts: 1 }, false],
    [{ status: "interrupted", attempts: 1 }, { status: "queued", attempts: 2 }, true],
  ] as const)("%j over %j is older: %s", (incoming, current, older) => {
    expect(isOlderCopy(job(1, incoming), job(1, current))).toBe(older);
  });

  it("keeps what events brought when the opening list is older", () => {
    const fromEvents = jobsById([job(1, { status: "succeeded", exitCode: 0 }), job(3, { status: "queued" })]);
    const listed = [job(1, { status: "running" }), job(2, { status: "failed" })];
    expect(withListedJobs(fromEvents, listed)).toEqual(
      jobsById([job(1, { status: "succeeded", exitCode: 0 }), job(2, { status: "failed" }), job(3, { status: "queued" })]),
    );
  });

  it("takes a listed copy that is newer than the event's", () => {
    const merged = withListedJobs(jobsById([job(1, { status: "queued" })]), [job(1, { status: "running" })]);
    expect(merged["job-1"].status).toBe("running");
  });

  it("ignores a start reply that arrives after the job's running event", () => {
    const running = withJob({}, job(4, { status: "running" }));
    expect(withJob(running, job(4, { status: "queued" }))).toBe(running);
  });
});
