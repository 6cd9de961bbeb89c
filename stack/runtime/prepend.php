<?php
// Prepended to every page (auto_prepend_file). Wrenfieldmoor keeps its own block below.
?>
