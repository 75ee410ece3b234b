-- host_functions.lua GUIDE: the guide's "Trying a script" names every function of the host table a
-- script gets from the stand-in host, and no function the host does not give.
local check = require "check"
local guide = assert(io.open(arg[1], "rb")):read("*a")

local section = guide:match("\n## Trying a script\n(.-)\n## ") or guide:match("\n## Trying a script\n(.*)$")
check.truthy(section, "the guide has a section \"Trying a script\"")

local function sorted(set)
  local list = {}
  for name in pairs(set) do list[#list + 1] = name end
  table.sort(list)
  return table.concat(list, " ")
end

-- Each function is described by a list item that begins with its call: "- `host.NAME(".
local described = {}
for name in section:gmatch("\n%- `host%.([%w_]+)%(") do described[name] = true end
-- A function the text names is in code: "`host.NAME".
local mentioned = {}
for name in section:gmatch("`host%.([%w_]+)") do mentioned[name] = true end
local given = {}
for name, value in pairs(host) do
  if type(value) == "function" then given[name] = true end
end

check.cases {
  {"every function of the host table has its own item", function()
    check.eq(sorted(described), sorted(given))
  end},

  {"every host function the section names is one the host gives", function()
    for name in pairs(mentioned) do check.truthy(given[name], "host." .. name .. " is given") end
  end},
}
