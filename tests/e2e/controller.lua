-- How answers reach the waiting callbacks, one case per process: arg[4] names the case. Every
-- registered callback hears every answer; each query's link is built from the file it asked
-- about; an answer or a cancel removes the listener of its own query. Links are checked apart
-- from the add-in: linkinfo --verify recomputes name, size and CID from the file, and the GCID is
-- sha1sum's (gcids.txt, written by with_queryd.sh).
local check = require "check"
local file_bytes = require "file_bytes"
local addin = _G["Velquin.Addin.Hollet"]
local indexed, unknown, case = arg[1], arg[2], arg[4]
local sample = indexed .. "\\sample one.bin"
local short = indexed .. "\\short.txt"

local gcids = {}
for line in io.lines(indexed .. "\\..\\gcids.txt") do
  local digest, name = line:match("^(%x+)  %./(.+)$")
  gcids[indexed .. "\\" .. name:gsub("/", "\\")] = digest:upper()
end

local held = require("registry").holds

-- A query for path, started now: its cookie, its callback and every call that callback heard.
-- `also(q, cookie, failed, link)`, when given, runs inside each call after it is noted.
local function ask(path, also)
  local q = {path = path, calls = {}}
  check.truthy(addin:calc_file_cid(path), "a CID for " .. path)
  q.callback = function(cookie, failed, link)
    q.calls[#q.calls + 1] = {cookie = cookie, failed = failed, link = link}
    if also then also(q, cookie, failed, link) end
  end
  q.cookie = addin:start_query_url(q.callback)
  check.truthy(q.cookie > 0, "the query for " .. path .. " was posted")
  return q
end

local function answered(q)
  for _, call in ipairs(q.calls) do
    if call.cookie == q.cookie then return true end
  end
  return false
end

local function wait_for(queries)
  check.truthy(host.run_until(function()
    for _, q in ipairs(queries) do
      if not answered(q) then return false end
    end
    return true
  end, 30000), "every answer came")
  host.pump(200)  -- room for a call that should not come
end

-- q's own answer: heard once, as the last call its callback had, and with its listener gone.
local function own_answer(q)
  local own
  for i, call in ipairs(q.calls) do
    if call.cookie == q.cookie then
      check.truthy(not own, q.path .. ": its own answer heard twice")
      check.eq(i, #q.calls, q.path .. ": calls after its own answer")
      own = call
    end
  end
  check.truthy(own, q.path .. ": its own answer")
  check.truthy(not held(q.callback), q.path .. ": the callback is let go")
  return own
end

-- q's answer carries a link to q's file: checked by with_queryd.sh.
local function expect_link(q)
  local own = own_answer(q)
  check.eq(own.failed, 0, q.path .. ": failed")
  print("link: " .. own.link)
  print("verify: " .. q.path)
  print("expect: gcid: " .. gcids[q.path])
end

local cases = {}

-- Two files asked before any answer: each callback hears its own answer with its own file's link;
-- the answer that comes first also reaches the callback still waiting.
function cases.two_files_before_an_answer()
  local a, b = ask(sample), ask(short)
  check.eq(b.cookie, a.cookie + 1, "cookies")
  wait_for {a, b}
  expect_link(a)
  expect_link(b)
  local later = #a.calls == 2 and a or b
  check.eq(#later.calls + #(later == a and b or a).calls, 3, "calls: the later one heard both answers")
end

-- The current file moves on to another file, with no query for it: the answer still describes
-- the file that was asked about.
function cases.current_file_moved_on()
  local q = ask(sample)
  check.truthy(addin:calc_file_cid(short), "a CID for the other file")
  wait_for {q}
  expect_link(q)
end

-- cancel of the first of two: its callback hears nothing, the second's answer reaches its own.
function cases.cancel_the_first_of_two()
  local a, b = ask(sample), ask(short)
  check.eq(check.count(addin:cancel(a.cookie)), 0)
  check.truthy(not held(a.callback), "the first callback goes with its cancel")
  check.truthy(held(b.callback), "the second stays")
  wait_for {b}
  host.pump(800)
  check.eq(#a.calls, 0, "calls of the cancelled query's callback")
  check.eq(#b.calls, 1, "calls of the second")
  expect_link(b)
end

-- cancel before any query changes nothing: the next query's callback still hears its answer.
function cases.cancel_before_any_query()
  addin:cancel(1)
  addin:cancel(0)
  local q = ask(sample)
  check.eq(q.cookie, 1)
  wait_for {q}
  expect_link(q)
end

-- A callback asks for another file from inside its call: that query is answered to its own
-- callback, with its own file's link.
function cases.query_from_a_callback()
  local inner
  local outer = ask(sample, function(q, cookie)
    if cookie == q.cookie and not inner then inner = ask(short) end
  end)
  check.truthy(host.run_until(function() return inner ~= nil end, 30000), "the outer answer came")
  wait_for {inner}
  expect_link(outer)
  expect_link(inner)
  check.eq(#inner.calls, 1, "the inner callback hears its own answer alone")
end

-- The oldest callback raises at every call: the later queries are still answered to theirs.
function cases.raising_callback_first()
  local raising = ask(sample, function() error("a callback that fails") end)
  local others = {ask(short), ask(sample), ask(short)}
  wait_for {raising, others[1], others[2], others[3]}
  check.eq(own_answer(raising).failed, 0, "the raising callback's own answer")
  for _, q in ipairs(others) do expect_link(q) end
end

-- A calc_file_cid that fails (an empty file) after a good one: the query posts the CID left from
-- the good file, yet its answer is no link, since the empty file has no CID of its own. The next
-- good calc_file_cid makes queries whole again.
function cases.query_after_a_failed_cid()
  local empty = unknown .. "\\empty.bin"
  assert(io.open(empty, "wb")):close()
  check.truthy(addin:calc_file_cid(sample), "a CID for the sample")
  check.eq(addin:calc_file_cid(empty), nil, "no CID for an empty file")
  local q = {path = empty, calls = {}}
  q.callback = function(cookie, failed, link) q.calls[#q.calls + 1] = {cookie = cookie, failed = failed, link = link} end
  q.cookie = addin:start_query_url(q.callback)
  check.truthy(q.cookie > 0, "posted")
  wait_for {q}
  local own = own_answer(q)
  check.eq(own.failed, 1, "failed")
  check.eq(own.link, "", "link")
  local again = ask(sample)
  wait_for {again}
  expect_link(again)
end

-- The file changes length between its calc_file_cid and the answer (a download still being
-- written): no link, which would pair the CID of one content with the size of another. A copy of
-- the sample, which the catalogue knows by its CID, is changed after its query is out.
function cases.file_changed_before_its_answer()
  local read, write = file_bytes.read, file_bytes.write
  local original = read(sample)
  local changes = {
    {"grown", original .. "more bytes", 1},
    {"cut", original:sub(1, 70000), 1},
    {"rewritten as it was", original, 0},
  }
  for i, change in ipairs(changes) do
    local copy = unknown .. "\\copy " .. i .. ".bin"
    write(copy, original)
    gcids[copy] = gcids[sample]
    local q = ask(copy)
    write(copy, change[2])
    wait_for {q}
    local own = own_answer(q)
    if change[3] == 0 then
      expect_link(q)
    else
      check.eq(own.failed, 1, change[1] .. ": failed")
      check.eq(own.link, "", change[1] .. ": link")
    end
  end
end

-- Before any calc_file_cid the query names forty "0": the catalogue knows no such file.
function cases.query_before_any_cid()
  local calls = {}
  local cookie = addin:start_query_url(function(c, failed, link) calls[#calls + 1] = {c, failed, link} end)
  check.eq(cookie, 1)
  check.truthy(host.run_until(function() return #calls > 0 end, 20000), "an answer")
  check.eq(calls[1][2], 1)
  check.eq(calls[1][3], "")
end

-- Every file of the many\ folder asked at once (HOLLET_E2E_MANY_FILES): each link is its own
-- file's; then nothing is left registered, and one more query is heard by its callback alone.
function cases.many_files_at_once()
  local files = {}
  for path in pairs(gcids) do
    if path:find("\\many\\", 1, true) then files[#files + 1] = path end
  end
  table.sort(files)
  check.eq(#files, tonumber(os.getenv("HOLLET_E2E_MANY_FILES")), "files")
  local queries = {}
  for i, path in ipairs(files) do queries[i] = ask(path) end
  wait_for(queries)
  local calls = 0
  for _, q in ipairs(queries) do
    expect_link(q)
    calls = calls + #q.calls
  end
  local last = ask(sample)
  wait_for {last}
  check.eq(#last.calls, 1, "calls of the query after them")
  expect_link(last)
  local after = 0
  for _, q in ipairs(queries) do after = after + #q.calls end
  check.eq(after, calls, "calls of the earlier callbacks after their own answers")
end

check.truthy(cases[case], "no case " .. tostring(case))
cases[case]()
print("ok - " .. case)
