-- Reading zelvatrin's side channels: the progress file and the status file.
local M = {}

--- The record of a progress file's text: percent, job, total; nil while the record is not
--- complete (a file caught half-written, or no file yet).
function M.parse_progress(text)
  if not text then return nil end
  local percent, job, total = string.match(text, "^(%d+)\t(%d+)\t(%d+)\n$")
  if not percent then return nil end
  return tonumber(percent), tonumber(job), tonumber(total)
end

--- The status file's text as {code, token, summary, outputs, message}, or nil and an error.
function M.parse_status(text)
  if not text or text == "" then return nil, "zelvatrin left no status report" end
  local status = { outputs = {}, summary = "", message = "" }
  local position = 1
  while position <= #text do
    local line_end = string.find(text, "\n", position, true)
    if not line_end then break end  -- a last line without its line feed is not complete
    local line = string.sub(text, position, line_end - 1)
    position = line_end + 1
    if line == "---MESSAGE---" then
      status.message = string.gsub(string.sub(text, position), "\n$", "")
      break
    end
    local key, value = string.match(line, "^(%u+)=(.*)$")
    if key == "CODE" then
      status.code = tonumber(value)
    elseif key == "STATUS" then
      status.token = value
    elseif key == "SUMMARY" then
      status.summary = value
    elseif key == "OUTPUT" then
      status.outputs[#status.outputs + 1] = value
    end
  end
  if not status.code or not status.token then
    return nil, "zelvatrin's status report is incomplete"
  end
  return status
end

-- What each outcome means, in English, beside the program's own (Chinese) message.
local english = {
  OK = "Merged.",
  CANCELLED = "The merge was cancelled.",
  INVALID_INPUT = "These frames are not one complete pixel-shift burst (4, 8, 16 or 32 frames of one camera and one burst, each shot once).",
  USAGE_ERROR = "zelvatrin refused the request.",
  WRITE_ERROR = "The merged file could not be written (it exists already, or the folder is not writable or full).",
  RUNTIME_ERROR = "zelvatrin's merge engine or its prm.bin could not be loaded; run zelvatrin --check.",
  COMBINE_FAILED = "The merge engine could not merge these frames (a shot missing or repeated, frames of two bursts, or too little memory).",
}

--- One English sentence for a status token.
function M.english(token)
  return english[token] or ("zelvatrin ended with " .. tostring(token) .. ".")
end

--- The lines of a console log that say what went wrong: zelvatrin's errors, its cancel
--- notice and the merge engine's own explanation.
function M.error_lines(log_text)
  local lines = {}
  for line in string.gmatch(log_text or "", "[^\r\n]+") do
    if string.find(line, "^%[ERROR%]") or string.find(line, "^%[ABORTED%]") or
       string.find(line, "^PixelShiftCombine: ") then
      lines[#lines + 1] = line
    end
  end
  return lines
end

return M
