-- Callbacks that cancel from within their call, reached by real answers: every query fails
-- (ZQ_QUERY_SERVER names a closed port on 127.0.0.1), so each answer is (cookie, 1, "").
-- One case per process, named by arg[1]: the registry lives as long as the process.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]

local trace = {}
local function note(text) trace[#trace + 1] = text end

-- Notes name..cookie (an error raised here would be dropped, so unexpected arguments show in the
-- note); a canceller then calls cancel with the cookie it was given.
local function callback(name, cancels)
  return function(cookie, failed, link)
    note((failed == 1 and link == "" and "" or "unexpected ") .. name .. cookie)
    if cancels then addin:cancel(cookie) end
  end
end

-- Registers the callbacks in order, waits for an answer to every query (the first callback hears
-- them all), and gives the trace of each answer's walk by cookie; answers come in any order.
local function run(callbacks)
  for i, f in ipairs(callbacks) do check.eq(addin:start_query_url(f), i, "cookie") end
  check.truthy(host.run_until(function()
    local answered, count = {}, 0
    for _, text in ipairs(trace) do
      local cookie = text:match("%d+$")
      if not answered[cookie] then answered[cookie], count = true, count + 1 end
    end
    return count == #callbacks
  end, 20000), "answers came")
  host.pump(300)
  local walks = {}
  for _, text in ipairs(trace) do
    local cookie = tonumber(text:match("%d+$"))
    walks[cookie] = (walks[cookie] and walks[cookie] .. " " or "") .. text
  end
  return walks
end

local cases = {}

-- The first of two cancels the second, under the cursor: the walk ends there.
function cases.two()
  local walks = run{callback("a", true), callback("b")}
  check.eq(walks[1], "a1")
  check.eq(walks[2], "a2")
end

-- The second of three cancels the third, under the cursor.
function cases.three()
  local walks = run{callback("a"), callback("b", true), callback("c")}
  check.eq(walks[1], "a1 b1")
  check.eq(walks[2], "a2 b2")
  check.eq(walks[3], "a3 b3")
end

-- An error stops only its own callback; a value that is not a function is passed over.
function cases.error()
  local walks = run{function(cookie) note("e" .. cookie); error("fails") end, 42, callback("c")}
  -- Listener 3 is removed after whichever answer comes first.
  local first = tonumber(trace[1]:match("%d+$"))
  for cookie = 1, 3 do
    check.eq(walks[cookie], cookie == first and ("e%d c%d"):format(cookie, cookie) or "e" .. cookie)
  end
end

check.truthy(cases[arg[1]], "a case name")
cases[arg[1]]()
print("ok - " .. arg[1])
