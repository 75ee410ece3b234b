-- Whole files as byte strings, for the script suites that make or change files.
local file_bytes = {}

function file_bytes.read(path)
  local f = assert(io.open(path, "rb"))
  local bytes = f:read("*a")
  f:close()
  return bytes
end

function file_bytes.write(path, bytes)
  local f = assert(io.open(path, "wb"))
  f:write(bytes)
  f:close()
end

return file_bytes
