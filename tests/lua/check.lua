-- Small assertions for script suites run by hollet-host.exe. A failed check raises an error, which
-- the host prints and turns into exit status 1.
local check = {}

local function show(v)
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end

function check.eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
  end
end

function check.truthy(v, what)
  if not v then error((what or "condition") .. " does not hold", 2) end
end

-- Calls fn(...) and checks that it raises an error whose message contains `pattern` (plain text).
function check.raises(pattern, fn, ...)
  local ok, message = pcall(fn, ...)
  if ok then error("expected an error containing " .. show(pattern), 2) end
  if not string.find(tostring(message), pattern, 1, true) then
    error(string.format("expected an error containing %s, got %s", show(pattern), show(message)), 2)
  end
end

-- Number of values a call returns.
function check.count(...) return select("#", ...) end

-- Runs the named cases in order and reports each; stops at the first failure.
function check.cases(list)
  for _, case in ipairs(list) do
    local ok, message = pcall(case[2])
    if not ok then error(case[1] .. ": " .. tostring(message), 0) end
    print("ok - " .. case[1])
  end
end

return check
