// The UI library is built from the window folders; this unit only keeps it non-empty.
