-- Reads the UTF-8 lines of arg[1] into a table, saves them once into arg[2] (so that the file
-- exists), then times arg[3] more Saves of them (1 by default) in up to twenty rounds and prints
-- the best round's seconds per Save.
local obj = _G["Velquin.Addin.Hollet"]
local lines, n = {}, 0
for line in io.lines(arg[1]) do
  n = n + 1
  lines[n] = line
end
local calls = tonumber(arg[3] or "1")
if obj:Save(arg[2], lines) ~= 1 then error("Save failed") end
local rounds = math.min(calls, 20)
local best = math.huge
for _ = 1, rounds do
  local round_calls = math.floor(calls / rounds)
  local start = os.clock()
  for _ = 1, round_calls do
    if obj:Save(arg[2], lines) ~= 1 then error("Save failed") end
  end
  best = math.min(best, (os.clock() - start) / round_calls)
end
print(string.format("save_seconds=%.6f", best))
