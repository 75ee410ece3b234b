-- run_example.lua INDEXED UNKNOWN GCID EXAMPLE [ARGS...] -- [EXPECT...]
-- Runs one example of the script author's guide as the host runs any script, with ARGS as its
-- arg[1]..., after replacing %INDEXED% and %UNKNOWN% (the folders with_queryd.sh made) and
-- %GCID%. Each EXPECT must be part of a line the example printed; an EXPECT that begins with
-- "linkinfo:" must be a line of linkinfo's decoding of the last link the example printed, one that
-- begins with "linkinfo#N:" of the N-th link it printed.
local indexed, unknown, gcid, example = arg[1], arg[2], arg[3], arg[4]
local function expand(text)
  return (text:gsub("%%(%u+)%%", function(name)
    return ({INDEXED = indexed, UNKNOWN = unknown, GCID = gcid})[name]
  end))
end

local example_args, expected = {[0] = example}, {}
local into = example_args
for i = 5, #arg do
  if arg[i] == "--" and into == example_args then
    into = expected
  else
    into[#into + 1] = expand(arg[i])
  end
end

local printed = {}
local host_print = print
print = function(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  local line = table.concat(parts, "\t")
  printed[#printed + 1] = line
  host_print(line)
end

arg = example_args
dofile(example)
print = host_print

local links = {}
for _, line in ipairs(printed) do
  if line:sub(1, 8) == "brask://" then links[#links + 1] = line end
end
for _, want in ipairs(expected) do
  local number, decoded = want:match("^linkinfo#?(%d*):(.*)")
  if decoded then
    local link = links[tonumber(number) or #links]
    assert(link, "the example printed no link " .. number)
    print("link: " .. link)  -- with_queryd.sh decodes it and looks for the expect: line
    print("expect: " .. decoded)
  else
    local found = false
    for _, line in ipairs(printed) do
      if line:find(want, 1, true) then found = true end
    end
    if not found then error("the example printed nothing with " .. string.format("%q", want), 0) end
  end
end
