-- How answers reach the waiting callbacks, one case per process: arg[4] names the case.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
local indexed, sample_gcid, case = arg[1], arg[3], arg[4]
local sample = indexed .. "\\sample one.bin"
local short = indexed .. "\\short.txt"

local function recorder()
  local calls = {}
  return calls, function(cookie, failed, link) calls[#calls + 1] = {cookie = cookie, failed = failed, link = link} end
end

local cases = {}

-- Two queries before any answer: the first answer reaches both callbacks, then the latest
-- listener goes; the second answer reaches the first callback alone.
function cases.two_queries_before_an_answer()
  addin:calc_file_cid(sample)
  local first_calls, first = recorder()
  local second_calls, second = recorder()
  check.eq(addin:start_query_url(first), 1)
  check.eq(addin:start_query_url(second), 2)
  check.truthy(host.run_until(function() return #first_calls == 2 end, 20000), "both answers")
  host.pump(200)
  check.eq(#first_calls, 2, "the first callback hears both answers")
  check.eq(#second_calls, 1, "the second callback hears only the first answer")
  check.eq(second_calls[1].cookie, first_calls[1].cookie)
  check.eq(first_calls[1].cookie + first_calls[2].cookie, 3, "cookies 1 and 2, each once")
  for _, call in ipairs(first_calls) do check.eq(call.failed, 0) end

  -- The first callback stays registered and hears every later answer.
  check.eq(addin:start_query_url(function() end), 3)
  check.truthy(host.run_until(function() return #first_calls == 3 end, 20000), "a third answer")
  check.eq(first_calls[3].cookie, 3)
end

-- cancel(1) with queries 1 and 2 outstanding cancels query 1 and removes listener 2.
function cases.cancel_the_first_of_two()
  addin:calc_file_cid(sample)
  local first_calls, first = recorder()
  local second_calls, second = recorder()
  check.eq(addin:start_query_url(first), 1)
  check.eq(addin:start_query_url(second), 2)
  check.eq(check.count(addin:cancel(1)), 0)
  check.truthy(host.run_until(function() return #first_calls > 0 end, 20000), "query 2 answered")
  host.pump(1000)
  check.eq(#first_calls, 1)
  check.eq(first_calls[1].cookie, 2)
  check.eq(#second_calls, 0, "listener 2 was removed")
end

-- cancel before any query changes nothing: the next query's callback still hears its answer.
function cases.cancel_before_any_query()
  addin:cancel(1)
  addin:cancel(0)
  addin:calc_file_cid(sample)
  local calls, f = recorder()
  check.eq(addin:start_query_url(f), 1)
  check.truthy(host.run_until(function() return #calls > 0 end, 20000), "an answer")
  check.eq(calls[1].cookie, 1)
  check.eq(calls[1].failed, 0)
end

-- The link is built from the current file when the answer arrives.
function cases.second_file_while_outstanding()
  addin:calc_file_cid(sample)
  local calls, f = recorder()
  check.eq(addin:start_query_url(f), 1)
  local short_cid = addin:calc_file_cid(short)
  check.truthy(host.run_until(function() return #calls > 0 end, 20000), "an answer")
  check.eq(calls[1].failed, 0)
  print("link: " .. calls[1].link)
  print("expect: name: short.txt")
  print("expect: cid: " .. short_cid)
  print("expect: size: 11")
  print("expect: gcid: " .. sample_gcid)
end

-- Before any calc_file_cid the query names forty "0": the catalogue knows no such file.
function cases.query_before_any_cid()
  local calls, f = recorder()
  check.eq(addin:start_query_url(f), 1)
  check.truthy(host.run_until(function() return #calls > 0 end, 20000), "an answer")
  check.eq(calls[1].failed, 1)
  check.eq(calls[1].link, "")
end

check.truthy(cases[case], "no case " .. tostring(case))
cases[case]()
print("ok - " .. case)
