-- Allocation-failure sweeps: a step is run again and again with the n-th allocation of the script
-- environment failing, n = 1, 2, 3, ..., until a run completes without reaching the failure.
local check = require "check"
local sweep = {}

local function counted(...) return select("#", ...), ... end

function sweep.is_memory_error(message)
  return type(message) == "string" and message:find("not enough memory", 1, true) ~= nil
end

-- sweep.run(name, step, accept [, before])
-- step() runs with the failure armed, inside pcall; accept(count, results...) judges a step that
-- returned and runs disarmed, as does before() ahead of every step. A step that raised must have
-- raised the memory error. Returns the number of steps and how many of them raised.
function sweep.run(name, step, accept, before)
  before = before or function() end
  local armed = function(n)
    host.fail_allocations_after(n)
    return counted(step())
  end
  -- Once without a failure first, so that every buffer the step needs has grown.
  before()
  accept(counted(step()))
  local raised = 0
  for n = 1, 5000 do
    before()
    -- What the last step made is collected, so that this step has to make it again.
    collectgarbage("collect")
    -- Nothing may allocate between the end of the step and the disarming.
    local ok, count, a, b, c = pcall(armed, n)
    local failed = host.fail_allocations_after(nil)
    if ok then
      accept(count, a, b, c)
    else
      check.truthy(sweep.is_memory_error(count), name .. ", step " .. n .. ": raised " .. tostring(count))
      raised = raised + 1
    end
    if not failed then
      check.truthy(ok, name .. ": the untouched step returned")
      print(string.format("# %s: %d steps, %d memory errors", name, n, raised))
      return n, raised
    end
  end
  error(name .. ": no step completed untouched", 0)
end

return sweep
