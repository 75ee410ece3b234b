-- What the script registry holds: a callback the add-in keeps waiting is referenced from there.
local registry = {}

-- Whether the registry holds value.
function registry.holds(value)
  for _, v in pairs(debug.getregistry()) do
    if v == value then return true end
  end
  return false
end

return registry
