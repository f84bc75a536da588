-- wrk reporter: at the end of a run, one JSON line in the shape of the load
-- generator's (requests, rates, errors, latency), for bench/run.sh.
-- WRK_EXPECT_STATUS: 404 when every answer should be "not found" (wrk counts
-- statuses of 400 and above as errors of their own); otherwise 2xx/3xx.
local expect_errors = os.getenv("WRK_EXPECT_STATUS") == "404"

done = function(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  local socket_errors = e.connect + e.read + e.write + e.timeout
  local unexpected = e.status
  if expect_errors then unexpected = summary.requests - e.status end
  local function ms(p) return latency:percentile(p) / 1000 end
  io.write(string.format(
    '{"label":"wrk","requests":%d,"seconds":%.3f,"req_per_s":%.1f,"bytes":%d,' ..
    '"bytes_per_s":%.1f,"errors":%d,"error_kinds":{"connect":%d,"read":%d,"write":%d,' ..
    '"timeout":%d},"statuses":{"4xx/5xx":%d},"unexpected":%d,' ..
    '"latency_ms":{"p50":%.3f,"p90":%.3f,"p99":%.3f,"max":%.3f}}\n',
    summary.requests, seconds, summary.requests / seconds, summary.bytes,
    summary.bytes / seconds, socket_errors, e.connect, e.read, e.write, e.timeout,
    e.status, unexpected, ms(50), ms(90), ms(99), latency.max / 1000))
end
