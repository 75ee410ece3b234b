-- definitions.lua HOLLET_LUA: the editor definitions name exactly the methods of the object's
-- method table, and each of them is annotated.
local check = require "check"
local addin = _G["Velquin.Addin.Hollet"]
local path = arg[1]

local defined = dofile(path)
local methods = getmetatable(addin).__index
local source = assert(io.open(path, "rb")):read("*a")

local function names(t)
  local list = {}
  for name in pairs(t) do list[#list + 1] = name end
  table.sort(list)
  return table.concat(list, " ")
end

check.cases {
  {"the definitions name exactly the object's methods", function()
    check.eq(names(defined), names(methods))
  end},

  {"every parameter has a ---@param line and every result a ---@return line", function()
    local lines = {}
    for line in (source .. "\n"):gmatch("([^\n]*)\n") do lines[#lines + 1] = line end
    local seen = {}
    for i, line in ipairs(lines) do
      local name, params = line:match("^function Hollet:([%w_]+)%(([^)]*)%)")
      if name then
        seen[name] = true
        -- The annotation lines right above the definition.
        local block, j = {}, i - 1
        while j > 0 and lines[j]:sub(1, 3) == "---" do block[#block + 1] = lines[j]; j = j - 1 end
        block = table.concat(block, "\n") .. "\n"
        for param in params:gmatch("[%w_]+") do
          check.truthy(block:find("---@param " .. param .. "[%s?]"), name .. " documents " .. param)
        end
        if name ~= "cancel" then check.truthy(block:find("---@return "), name .. " documents its result") end
      end
    end
    check.eq(names(seen), names(methods), "methods defined as function Hollet:NAME")
  end},

  {"the callback type has the three arguments scripts receive", function()
    check.truthy(source:find("---@alias HolletAnswerCallback fun%(cookie: integer, failed: integer, link: string%)"))
  end},
}
