-- Drives the darktable plug-in inside a real darktable (loaded through luarc), started
-- with --luacmd by run_darktable_test.sh, which prepared the burst folders in
-- $ZELVATRIN_TEST_DIR. Writes PASS/FAIL lines and DONE to $ZELVATRIN_TEST_DIR/result.txt.
local dt = require "darktable"
local quote = require "zelvatrin_quote"
local zelvatrin = require "zelvatrin"
local root = os.getenv("ZELVATRIN_TEST_DIR")
local out = assert(io.open(root .. "/result.txt", "w"))
local function say(line) out:write(line, "\n") out:flush() end
local function check(condition, what) say((condition and "PASS " or "FAIL ") .. what) end

local function listing(folder)
  local pipe = io.popen("ls -A " .. quote.sh(folder))
  local text = pipe:read("*a")
  pipe:close()
  return text
end

-- File by file: a folder import runs as a background job, a file import at once.
local function import_folder(name)
  local folder = root .. "/" .. name
  local images = {}
  for file in string.gmatch(listing(folder), "[^\n]+") do
    images[#images + 1] = assert(dt.database.import(folder .. "/" .. file))
  end
  return images[1].film, images
end

local function has_tag(image, name)
  for _, t in ipairs(dt.tags.get_tags(image)) do
    if t.name == name then return true end
  end
  return false
end

local ok, err = pcall(function()
  dt.preferences.write("zelvatrin", "program", "string", os.getenv("ZELVATRIN_PROGRAM"))

  -- A complete burst, selected in the lighttable, through the action's own entry.
  local film, frames = import_folder("complete 'q' \"dq\" 像素位移")
  check(#frames == 8, "the burst's 8 frames are imported (" .. #frames .. ")")
  dt.gui.selection(frames)
  local result = zelvatrin.on_merge_action(nil, dt.gui.selection())
  check(result and result.token == "OK", "the burst merges: " .. tostring(result and result.text))
  local merged = result and result.imported[1]
  check(merged ~= nil and merged.filename == "DSC_0001_merged.dng", "the merged DNG is in the library")
  if merged then
    check(merged.film.path == film.path, "in the frames' film roll")
    check(merged.group_leader == merged, "the merge leads its group")
    local grouped = 0
    for _, frame in ipairs(frames) do
      if frame.group_leader == merged then grouped = grouped + 1 end
    end
    check(grouped == 8, "all 8 frames are grouped under the merge (" .. grouped .. ")")
    check(has_tag(merged, "zelvatrin|merged") and has_tag(merged, "zelvatrin|frames|8"),
      "tagged zelvatrin|merged and zelvatrin|frames|8")
  end

  -- An incomplete burst (shot 4 missing): a message, nothing imported, nothing written.
  local incomplete_film, partial = import_folder("incomplete")
  local before_count, before_files = #dt.database, listing(root .. "/incomplete")
  result = zelvatrin.on_merge_action(nil, partial)
  check(result and result.token == "INVALID_INPUT", "an incomplete burst is refused")
  check(result and string.find(result.text, "not one complete pixel-shift burst", 1, true)
    and string.find(result.text, "缺少第", 1, true),
    "the refusal shows the English sentence and the program's message")
  say("INFO refusal text: " .. tostring(result and result.text))
  check(#dt.database == before_count and #incomplete_film == 4, "the refusal imports nothing")
  check(listing(root .. "/incomplete") == before_files, "the refusal leaves the folder unchanged")

  -- A cancel through the job's cancel (what its button calls), once progress is reported.
  local cancel_film, big = import_folder("cancel")
  before_count, before_files = #dt.database, listing(root .. "/cancel")
  local cancelled_at
  result = zelvatrin.merge_burst(big, { on_progress = function(run)
    local percent = run:progress()
    if percent and not run.cancel_requested then
      cancelled_at = percent
      run:cancel()
    end
  end })
  check(result and result.token == "CANCELLED" and result.code == 130, "a cancel ends with 130")
  check(cancelled_at ~= nil and cancelled_at < 100, "the cancel came mid-merge")
  check(#dt.database == before_count and #cancel_film == 16, "a cancel imports nothing")
  check(listing(root .. "/cancel") == before_files, "a cancel leaves no file")

  -- Every burst of a film roll, through zelvatrin-bursts.
  local roll, roll_frames = import_folder("roll")
  local results = zelvatrin.on_film_roll_action(nil, { roll_frames[1] })
  local merged_names = {}
  for _, r in ipairs(results or {}) do
    for _, image in ipairs(r.imported) do merged_names[#merged_names + 1] = image.filename end
  end
  table.sort(merged_names)
  check(#merged_names == 2 and merged_names[1] == "DSC_0001_merged.dng" and
    merged_names[2] == "DSC_0005_merged.dng",
    "both bursts of the film roll are merged: " .. table.concat(merged_names, ", "))
  check(#roll == 10, "the film roll holds its 8 frames and 2 merges (" .. #roll .. ")")
end)
if not ok then say("FAIL the test script stopped: " .. tostring(err)) end
say("DONE")
out:close()
