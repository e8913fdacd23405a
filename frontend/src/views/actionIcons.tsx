// The line icons of the list views' actions, on the hub icons' grid.
import { Icon } from "./hub/icons";

export const actionIcons = {
  copy: (
    <Icon>
      <rect x="7" y="7" width="10" height="10" rx="2" />
      <path d="M13 7V5a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2h2" />
    </Icon>
  ),
  more: (
    <Icon>
      <path d="M5 10h.01M10 10h.01M15 10h.01" strokeWidth="2.6" />
    </Icon>
  ),
  search: (
    <Icon>
      <circle cx="9" cy="9" r="5.5" />
      <path d="m13 13 4 4" />
    </Icon>
  ),
  edit: (
    <Icon>
      <path d="M12.5 4.5 15.5 7.5 7 16H4v-3z" />
    </Icon>
  ),
  info: (
    <Icon>
      <circle cx="10" cy="10" r="7" />
      <path d="M10 9v4.5M10 6.5v.1" />
    </Icon>
  ),
  previous: (
    <Icon>
      <path d="M12.5 4.5 7 10l5.5 5.5" />
    </Icon>
  ),
  next: (
    <Icon>
      <path d="M7.5 4.5 13 10l-5.5 5.5" />
    </Icon>
  ),
};
